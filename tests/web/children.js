// The helper processes a test starts (X server, driver, sound server): each
// can be awaited and stopped by its pid, and any still running when the test
// process ends is ended with it: on its way out, and, should it be killed
// outright (a test runner's timeout), by the parent-death signal that
// util-linux's setpriv sets before starting the program.
'use strict';

const { spawn } = require('node:child_process');

const running = new Set();
const endAll = () => { for (const owned of running) owned.kill('SIGKILL'); };
process.on('exit', endAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    endAll();
    process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]);
  });
}

// The promise's outcome, or an error once `ms` have passed; the timer never
// outlives it.
function within(promise, ms, message) {
  let timer;
  const late = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error(message())), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function startChild(program, args, options) {
  const owned = spawn('setpriv', ['--pdeathsig', 'TERM', '--', program, ...args], options);
  running.add(owned);
  const exited = new Promise(resolve => owned.once('exit', (code, signal) => {
    running.delete(owned);
    resolve(code === null ? signal : code);
  }));
  owned.once('error', () => running.delete(owned));
  let errors = '';
  if (owned.stderr) owned.stderr.on('data', data => {
    errors = (errors + data).slice(-4000);
    if (process.env.WEB_DEBUG) process.stderr.write(`[${program}] ${data}`);
  });
  return {
    process: owned, exited,
    errors: () => errors,
    running: () => owned.exitCode === null && owned.signalCode === null,
    async stop() {
      if (owned.exitCode === null && owned.signalCode === null) owned.kill('SIGTERM');
      await within(exited, 10000, () => `${program} did not stop`).catch(() => {
        owned.kill('SIGKILL');
        return exited;
      });
    },
  };
}

module.exports = { startChild, within };
