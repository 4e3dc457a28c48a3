// A private PulseAudio server for a browser to play to: one null sink, its
// own folders and socket, anonymous clients; stopped by its pid. Nothing of
// the machine's own sound is used, and a test can record the sink's monitor.
'use strict';

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const { startChild } = require('./children.js');

const STARTUP_MS = 60000;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

async function startSoundServer({ rate = 48000, channels = 1 } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), '8k624-pulse-'));
  const runtime = path.join(folder, 'runtime');
  fs.mkdirSync(runtime);
  const socket = path.join(folder, 'native');
  const script = path.join(folder, 'server.pa');
  fs.writeFileSync(script,
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1\n` +
    `load-module module-null-sink sink_name=show rate=${rate} channels=${channels}` +
    (channels === 1 ? ' channel_map=mono' : '') + '\n' +
    'set-default-sink show\n');
  const own = { HOME: folder, XDG_RUNTIME_DIR: runtime, PULSE_RUNTIME_PATH: runtime };
  const env = { PULSE_SERVER: `unix:${socket}` };  // for the server's clients
  // -n: no default script; as root it runs too, with a warning, in its own folders.
  const server = startChild('pulseaudio', ['-n', '-F', script, '--daemonize=no', '--exit-idle-time=-1',
                                           '--use-pid-file=no', '--log-target=stderr'],
                            { env: { ...process.env, ...own }, stdio: ['ignore', 'ignore', 'pipe'] });
  const stop = async () => {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  };
  const deadline = Date.now() + STARTUP_MS;
  for (;;) {
    const up = await promisify(execFile)('pactl', ['info'], { env: { ...process.env, ...env } })
      .then(() => true, () => false);
    if (up) return { env, sink: 'show', stop };
    if (!server.running() || Date.now() > deadline) {
      await stop();
      throw new Error(`the sound server did not start: ${server.errors()}`);
    }
    await sleep(50);
  }
}

module.exports = { startSoundServer };
