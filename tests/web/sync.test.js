// The page's picture and sound in step as a viewer meets them (see sync.js):
// in a browser just started, the first frame appears when the first sample
// is heard; after a 500 ms stall of the page's main thread the picture is
// back in step at once and the tune went on unbroken but for a busy
// machine's short breaks; a second run starts together too. A whole show,
// stalled in its middle, is heard to the tune's last sample, nothing
// repeated, nothing skipped but such breaks, then silence.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { startServer, launchBrowser } = require('./harness.js');
const { RATE, installed, startSoundServer, recordMonitor } = require('./sound_server.js');
const { playAndWatch, referenceTune, matchTune, howItGoesOn } = require('./sync.js');

const TOLERANCE_MS = 40;  // two frames
const TUNE_SAMPLES = 92160 * RATE / 1000;
// A busy machine may give the browser's or the server's sound thread no time
// for a few of its buffers; silence is then heard in their place, and the
// tune goes on where it was, or, where the browser's output drops what
// comes too late, a little further on. Tolerated in short runs, which a page
// feeding its sound from its own thread, or keeping it to the picture, would
// far exceed over a 500 ms stall of it.
const LONGEST_GAP = RATE / 10;
const MOST_BROKEN = RATE / 2;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const at = sample => `${(sample / RATE).toFixed(3)} s`;
// How much the breaks matchTune found add up to, and how a report says them.
const brokenLength = (gaps, skipped) => [...gaps, ...skipped].reduce((sum, [, length]) => sum + length, 0);
function breaks(gaps, skipped) {
  const list = runs => runs.map(([from, length]) => `${length} at ${at(from)}`).join(', ');
  return [gaps.length ? `silences put in: ${list(gaps)}` : '',
          skipped.length ? `left out: ${list(skipped)}` : ''].filter(Boolean).join('; ');
}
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
    const start = run.heard(0) - run.firstFrameUp();
    const figures = { start };
    const late = run.firstFrameSeen() - run.firstFrameUp();
    if (late > 0)
      console.log(`${name}: the browser's next frame came ${late.toFixed(1)} ms after the first was up`);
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
    // Heard from the first sample to the click that ended the run, unbroken
    // but for a busy machine's short breaks; the stall makes none.
    const length = Math.floor((run.heardUntil - run.heard(0)) / 1000 * RATE);
    const heard = run.samples.subarray(run.first, run.first + length);
    assert.ok(heard.length > 3 * RATE, `${name}: only ${heard.length} samples heard`);
    const { gaps, skipped, wrong, end } = matchTune(heard, run.tune, LONGEST_GAP);
    assert.ok(wrong === -1 || end >= heard.length, `${name}: the tune heard differs from ${at(wrong)} ` +
              `on (${howItGoesOn(heard, run.tune, end, wrong)})`);
    const broken = brokenLength(gaps, skipped);
    assert.ok(broken <= MOST_BROKEN, `${name}: ${at(broken)} of silence put in or of the tune left out`);
    const exact = !broken && heard.every((s, i) => s === run.tune[i]);
    console.log(`${name}: ${(heard.length / RATE).toFixed(2)} s of the tune heard` +
                (exact ? ' exactly' : broken ? `, with breaks: ${breaks(gaps, skipped)}` : ', within one step'));
  }
});

test('a whole show, stalled in its middle, is heard to its last sample and then falls silent',
     { skip: missing.length ? `${missing.join(', ')} not installed` : false }, async () => {
  const recording = await recordMonitor(stage.sound);
  const { browser, close } = await launchBrowser({ listen: true, env: stage.sound.env });
  let samples, after;
  try {
    const page = await browser.newPage();
    await page.goto(`${stage.site.origin}/?v=0`);
    await page.waitForFunction(() => window.demo8k624 && demo8k624.state === 'ready');
    after = recording.samples().length;
    await page.click('#stage');
    await sleep(45000);
    await page.evaluate(() => { for (const end = performance.now() + 500; performance.now() < end;); });
    await page.waitForFunction(() => demo8k624.state === 'ended', { timeout: 90000, polling: 500 });
    assert.strictEqual(await page.evaluate(() => document.getElementById('messages').textContent), '');
    await sleep(1500);  // what is still on its way, and a second of what follows
    samples = recording.samples();
  } finally {
    await close();
    await recording.stop();
  }
  const first = samples.findIndex((s, i) => i >= after && s !== 0);
  assert.ok(first >= 0, 'nothing was heard');
  const tune = await referenceTune(TUNE_SAMPLES);
  const { gaps, skipped, wrong, end } = matchTune(samples.subarray(first), tune, LONGEST_GAP);
  if (gaps.length || skipped.length) console.log(breaks(gaps, skipped));
  assert.ok(wrong === -1 || first + end < samples.length, 'the tune\'s end was not heard');
  assert.strictEqual(wrong, -1, `the tune heard differs from ${at(wrong)} on ` +
                     `(${howItGoesOn(samples.subarray(first), tune, end, wrong)})`);
  const broken = brokenLength(gaps, skipped);
  assert.ok(broken <= MOST_BROKEN, `${at(broken)} of silence put in or of the tune left out`);
  const tail = samples.subarray(first + end);
  assert.ok(tail.length >= RATE / 2, `only ${tail.length} samples recorded after the tune`);
  assert.strictEqual(tail.findIndex(s => s !== 0), -1, 'something was heard after the tune');
});
