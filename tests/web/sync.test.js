// The page's picture and sound in step as a viewer meets them (see sync.js):
// in a browser just started, the first frame appears when the first sample
// is heard; after a 500 ms stall of the page's main thread the picture is
// back in step at once and the tune went on unbroken; a second run starts
// together too.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { startServer, launchBrowser } = require('./harness.js');
const { RATE, installed, startSoundServer, recordMonitor } = require('./sound_server.js');
const { playAndWatch } = require('./sync.js');

const TOLERANCE_MS = 40;  // two frames
const missing = ['pulseaudio', 'pactl', 'parec'].filter(program => !installed(program));

const stage = {};
before(async () => {
  if (missing.length) return;
  stage.site = await startServer();
  stage.sound = await startSoundServer();
});
after(async () => {
  if (stage.site) await stage.site.close();
  if (stage.sound) await stage.sound.stop();
});

test('picture and sound start together, and are back in step at once after a stall',
     { skip: missing.length ? `${missing.join(', ')} not installed` : false }, async () => {
  const recording = await recordMonitor(stage.sound);
  const { browser, close } = await launchBrowser({ listen: true, env: stage.sound.env });
  let runs;
  try {
    runs = await playAndWatch(browser, stage.site.origin, recording);
  } finally {
    await close();
    await recording.stop();
  }
  for (const [index, run] of runs.entries()) {
    const name = `run ${index + 1}`;
    const start = run.heard(0) - run.firstFrameSeen();
    const figures = { start };
    if (run.stalled) {
      figures.beforeStall = run.offset(run.begun + 1000, run.stalled.from);
      figures.justAfterStall = run.offset(run.stalled.to, run.stalled.to + 200);
      figures.afterStall = run.offset(run.stalled.to + 200, run.stalled.to + 4000);
    } else {
      figures.steady = run.offset(run.begun + 1000, run.begun + 3500);
    }
    console.log(`${name}, sound behind picture in ms:`,
                Object.entries(figures).map(([key, value]) => `${key} ${value.toFixed(1)}`).join(', '));
    for (const [key, value] of Object.entries(figures))
      assert.ok(Math.abs(value) <= TOLERANCE_MS, `${name}: ${key} ${value.toFixed(1)} ms`);
    // Heard unbroken from the first sample to the click that ended the run.
    const heard = run.samples.subarray(run.first, run.first + Math.floor((run.heardUntil - run.heard(0)) / 1000 * RATE));
    const expected = run.tune.subarray(0, heard.length);
    const firstWrong = heard.findIndex((s, i) => Math.abs(s - expected[i]) > 1);
    if (firstWrong >= 0) {
      const around = a => Array.from(a.subarray(firstWrong - 3, firstWrong + 12)).join(' ');
      console.log('heard', around(heard), '\nwant ', around(expected), heard.length);
      const search = Array.from(run.tune.subarray(firstWrong - 64 , firstWrong+64));
      for (let shift = -3000; shift <= 3000; ++shift) { const h = heard.subarray(firstWrong + shift, firstWrong + shift + 32); if (h.every((v, i) => v === expected[firstWrong + i])) console.log('shift', shift); }
    }
    assert.strictEqual(firstWrong, -1, `${name}: the tune heard differs from sample ${firstWrong} ` +
                       `(${(firstWrong / RATE).toFixed(3)} s) on`);
    assert.ok(heard.length > 3 * RATE, `${name}: only ${heard.length} samples heard`);
    const exact = heard.every((s, i) => s === expected[i]);
    console.log(`${name}: ${(heard.length / RATE).toFixed(2)} s of the tune heard${exact ? ' exactly' : ', within one step'}`);
  }
});
