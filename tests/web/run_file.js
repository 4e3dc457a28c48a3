// Runs one test file with node's test runner, each test given SECONDS:
//   node run_file.js SECONDS FILE
// Firefox now and then stops answering for good, its page's thread caught in
// a lock cycle inside its own sound code (its main thread waiting on a call
// to its sound server, whose callback waits on a lock the graph holds), and
// WebKitGTK's page process now and then ends under its driver (one stills
// file in seventeen here). A file that failed because a page stopped
// answering ("the page: no answer", engines.js) or its process ended ("page
// crash or hang", WebKitWebDriver's words) is run again, in fresh browsers,
// and says so; any other failure, or a stop in every run, fails it. What the
// file prints is passed on as it comes.
'use strict';

const { spawn } = require('node:child_process');

const STOPPED = /the page: no answer|because of page crash or hang/;
// Firefox stopped in about one file run in ten here (one whole show in six),
// loaded or not: two runs more leave a file failing on it about one time in
// a thousand.
const RUNS_AGAIN = 2;

function runOnce(seconds, file) {
  return new Promise(resolve => {
    // Given the parent-death signal, as every helper is (children.js): a
    // runner killed outright takes its file's run with it.
    const child = spawn('setpriv', ['--pdeathsig', 'TERM', '--', process.execPath, '--test',
                                    '--test-reporter=tap', `--test-timeout=${seconds * 1000}`, file],
                        { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const pass = out => data => {
      out.write(data);
      said = (said + data).slice(-1 << 20);
    };
    child.stdout.on('data', pass(process.stdout));
    child.stderr.on('data', pass(process.stderr));
    child.on('close', (code, signal) => resolve({ code: code ?? 128, signal, said }));
  });
}

async function main() {
  const [seconds, file] = [Number(process.argv[2]), process.argv[3]];
  if (!(seconds > 0) || !file) {
    process.stderr.write('usage: node run_file.js SECONDS FILE\n');
    return 2;
  }
  let run = await runOnce(seconds, file);
  for (let again = 1; again <= RUNS_AGAIN && run.code !== 0 && STOPPED.test(run.said); ++again) {
    console.log(`# ${file}: a page stopped; the file again (${again} of ${RUNS_AGAIN}), in fresh browsers`);
    run = await runOnce(seconds, file);
  }
  return run.code;
}

main().then(code => { process.exitCode = code; });
