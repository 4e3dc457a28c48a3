// A private PulseAudio server for a browser under test: one mono null sink,
// its socket in a temporary folder, and a recording of the sink's monitor
// with every chunk stamped (performance.timeOrigin + performance.now(), in ms)
// the moment it arrives. The browser is started with `server.env` so that its
// sound goes there. Everything is stopped by its pid, and ends with the test
// process however that ends (children.js).
'use strict';

const { spawnSync } = require('node:child_process');
const { startChild } = require('./children.js');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RATE = 44100;
const now = () => performance.timeOrigin + performance.now();
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const installed = program =>
  process.env.PATH.split(':').some(folder => fs.existsSync(path.join(folder, program)));

// A sound server or the recorder at the raised priority a desktop gives its
// sound server (nice -11, which PulseAudio asks for itself where it may): the
// measurement is of the page, not of a server starved by a busy machine.
function favoured([program, ...args]) {
  return process.getuid?.() === 0 ? ['nice', ['-n', '-11', program, ...args]] : [program, args];
}

async function startSoundServer() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), '8k624-pulse-'));
  const runtime = path.join(folder, 'runtime');
  fs.mkdirSync(runtime);
  const socket = path.join(folder, 'native');
  const script = path.join(folder, 'server.pa');
  fs.writeFileSync(script,
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1\n` +
      `load-module module-null-sink sink_name=show rate=${RATE} channels=1 channel_map=mono\n` +
      'set-default-sink show\n');
  const base = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: runtime, PULSE_RUNTIME_PATH: runtime };
  const env = { ...base, PULSE_SERVER: `unix:${socket}` };
  const log = fs.openSync(path.join(folder, 'server.log'), 'w');
  const server = startChild(...favoured(['pulseaudio', '-n', '-F', script, '--daemonize=no',
                                           '--exit-idle-time=-1', '--use-pid-file=no',
                                           '--log-target=stderr']),
                            { env: base, stdio: ['ignore', 'ignore', log] });
  const stop = async () => {
    await server.stop();
    fs.closeSync(log);
    fs.rmSync(folder, { recursive: true, force: true });
  };
  // On a loaded machine the server is given as long as it takes to start.
  for (const deadline = Date.now() + 120000; Date.now() < deadline;) {
    if (spawnSync('pactl', ['info'], { env, stdio: 'ignore' }).status === 0) return { env, stop };
    if (!server.running()) break;
    await sleep(50);
  }
  await stop();
  throw new Error('the sound server did not start');
}

// The sink's monitor as parec delivers it: `samples()` the 16-bit samples so
// far, `arrivals` as [ms when it arrived, samples recorded by then]. The null
// sink renders for its monitor only a while after a recorder connects:
// resolves once it does.
async function recordMonitor(server) {
  const parec = startChild(...favoured(['parec', '--latency-msec=10', '--device=show.monitor',
                                        '--format=s16le', `--rate=${RATE}`, '--channels=1', '--raw']),
                           { env: server.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [], arrivals = [];
  let bytes = 0;
  parec.process.stdout.on('data', chunk => {
    chunks.push(chunk);
    bytes += chunk.length;
    arrivals.push([now(), Math.floor(bytes / 2)]);
  });
  const recording = {
    arrivals,
    samples() {
      const all = Buffer.concat(chunks);
      return new Int16Array(all.buffer.slice(all.byteOffset, all.byteOffset + (all.length & ~1)));
    },
    stop: parec.stop,
  };
  for (let waited = 0; !arrivals.length; waited += 10) {
    if (waited > 10000 || !parec.running()) {
      await recording.stop();
      throw new Error('the sound server never rendered for its monitor');
    }
    await sleep(10);
  }
  await sleep(200);
  return recording;
}

module.exports = { RATE, now, installed, startSoundServer, recordMonitor };
