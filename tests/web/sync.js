// Picture against sound as a viewer meets them, for any browser puppeteer
// drives: the page plays into a private PulseAudio server whose sink's
// monitor is recorded, every chunk stamped as it arrives; on every animation
// frame the page's canvas is read and hashed, stamped with the frame's time
// (set on the test's clock through the round trip of a call), and taken as
// up from one frame interval after the callback that drew it. A hash says
// which hundredth of a second of the show the canvas held, by the show's own
// frames stepped every 10 ms beforehand; a sample's place in the recording
// says when it was heard. Both give the moment show time 0 was seen, or heard.
'use strict';

const { execFile } = require('node:child_process');
const path = require('node:path');
const { promisify } = require('node:util');
const { RATE, now } = require('./sound_server.js');

const RENDER_AUDIO = process.env.RENDER_AUDIO ||
                     path.join(__dirname, '../../build/tests/e2e/render_audio');
// The first 15.36 s (logo and scroller) hold no random words or counter
// digits: each frame there depends on the clock alone.
const CLOCK_ONLY_CENTIS = 1536;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

async function referenceTune(samples) {
  const { stdout } = await promisify(execFile)(RENDER_AUDIO, [String(RATE), String(samples)],
                                               { encoding: 'buffer', maxBuffer: 4 * samples });
  return new Int16Array(stdout.buffer.slice(stdout.byteOffset, stdout.byteOffset + stdout.length));
}

// What was recorded from the tune's first sample on, held to the tune: every
// sample of it within one step, in order, nothing repeated, but for short
// breaks where a busy machine gave the browser's or the server's sound
// thread no time: runs of silence put in, and runs of the tune left out (an
// output that drops what came too late, as Chromium's did once on a machine
// with every core busy), each at most `longestGap` samples. Returns the
// silences and the runs left out as [tune sample, length], `wrong` (the tune
// sample from which what was recorded differs, or -1) and `end` (the
// recording's index just past the tune's last sample, or past what was
// compared).
const RESUME_CHECK = 1024;  // samples that must follow the tune again after a break
// Whether `count` samples recorded from `i` on are the tune's from `t` on,
// each within one step (fewer where the tune ends first).
function follows(recorded, tune, i, t, count) {
  for (let k = 0; k < count && t + k < tune.length; ++k)
    if (i + k >= recorded.length || Math.abs(recorded[i + k] - tune[t + k]) > 1) return false;
  return true;
}

function matchTune(recorded, tune, longestGap) {
  const near = (i, j) => Math.abs(recorded[i] - tune[j]) <= 1;
  const resumes = (i, t) => follows(recorded, tune, i, t, RESUME_CHECK);
  // The first tune sample from `earliest` to `latest` that the recording
  // from `i` on follows, or -1.
  const resumedAt = (i, earliest, latest) => {
    for (let t = earliest; t <= latest; ++t) if (resumes(i, t)) return t;
    return -1;
  };
  const gaps = [], skipped = [];
  const result = (wrong, end) => ({ gaps, skipped, wrong, end });
  let i = 0, j = 0;
  for (; j < tune.length; ++i, ++j) {
    if (i >= recorded.length) return result(j, i);
    if (near(i, j)) continue;
    let from = i, to = i;
    if (recorded[i] === 0) {
      // The silence is the run of zeros around i: the tune, near zero
      // through its beginning, goes on after it from where the silence
      // began or later.
      while (from > 0 && recorded[from - 1] === 0 && i - from < longestGap) --from;
      while (to < recorded.length && recorded[to] === 0) ++to;
    }
    const began = j - (i - from);
    const t = resumedAt(to, began, j + longestGap);
    const inserted = (to - from) - Math.max(0, Math.min(t, j) - began);
    if (t < 0 || inserted > longestGap) return result(j, i);
    if (inserted > 0) gaps.push([began, inserted]);
    if (t > j) skipped.push([j, t - j]);
    i = to - 1;
    j = t - 1;
  }
  return result(-1, i);
}

// Where what was recorded from index `i` on (where it left tune sample `j`)
// takes the tune up again, a little later, for a failure to say: skipped,
// repeated, or nowhere near.
function howItGoesOn(recorded, tune, i, j) {
  const WINDOW = 64, SPAN = 2 * RATE;
  const said = [];
  for (const later of [0, RATE / 100, RATE / 10, RATE / 2]) {
    const k = i + later;
    if (k + WINDOW > recorded.length) break;
    const matches = t => t >= 0 && t + WINDOW <= tune.length && follows(recorded, tune, k, t, WINDOW);
    let shift = 0;  // the nearest place first: 0, 1, -1, 2, -2, ...
    while (Math.abs(shift) <= SPAN && !matches(j + later + shift)) shift = shift > 0 ? -shift : 1 - shift;
    said.push(`${(later / RATE * 1000).toFixed(0)} ms on: ` +
              (Math.abs(shift) > SPAN ? 'no part of the tune within 2 s' :
               shift === 0 ? 'the tune where it was' :
               `the tune ${Math.abs(shift)} samples ${shift > 0 ? 'ahead (skipped)' : 'back (repeated)'}`));
  }
  return said.join('; ');
}

// In the page: a hash of what the canvas holds.
function installHash() {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  window.canvasHash = () => {
    const words = new Uint32Array(context.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    let hash = 0x811c9dc5;
    for (let i = 0; i < words.length; ++i) hash = Math.imul(hash ^ words[i], 16777619);
    return hash >>> 0;
  };
}

// Hash -> the hundredths of a second whose frame it is, up to `centis`: the
// show stepped every 10 ms by the page's own functions, each frame presented
// and read back from the canvas.
async function referenceFrames(page, centis) {
  await page.evaluate(installHash);
  const hashes = await page.evaluate(count => {
    const result = [];
    wasm.web_reset();
    for (let c = 0; c < count; ++c) {
      wasm.web_frame(c * 10);
      present();
      result.push(canvasHash());
    }
    return result;
  }, centis);
  const frames = new Map();
  hashes.forEach((hash, c) => frames.set(hash, [...(frames.get(hash) || []), c]));
  return frames;
}

// In the page: every animation frame, what the canvas held since the last
// one, stamped with the frame's time. Registered before the page's own
// callback and re-registered first in each frame, it always runs before it.
function watchCanvas() {
  window.seen = [];
  const look = time => {
    window.seen.push([time, canvasHash()]);
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// The test's clock less the page's performance.now(), from the quickest of
// a few round trips.
async function clockOffset(page) {
  let best = null;
  for (let i = 0; i < 15; ++i) {
    const before = now();
    const pageNow = await page.evaluate(() => performance.now());
    const after = now();
    if (!best || after - before < best.trip) best = { trip: after - before, offset: (before + after) / 2 - pageNow };
  }
  return best.offset;
}

// What was heard and seen of one run begun at `clicked` (test clock, ms).
class Run {
  constructor({ samples, arrivals, seen, frames, clicked, begun, stalled, heardUntil, tune }) {
    Object.assign(this, { samples, arrivals, seen, frames, clicked, begun, stalled, heardUntil, tune });
    // The run's sound begins after the last chunk that arrived before the click.
    const before = arrivals.filter(([time]) => time < clicked).pop();
    const after = before ? before[1] : 0;
    this.first = samples.findIndex((s, i) => i >= after && s !== 0);
    const intervals = seen.slice(1).map(([time], i) => time - seen[i][0]).sort((a, b) => a - b);
    const interval = intervals[intervals.length >> 1];
    this.upTimes = seen.map(([time, hash], i) => [i ? Math.min(time, seen[i - 1][0] + interval) : time, hash]);
  }

  // When sample `index` of the run was heard: its chunk's arrival, less the
  // samples after it in the chunk.
  heard(index) {
    const at = this.first + index;
    const chunk = this.arrivals.find(([, recorded]) => recorded > at);
    return chunk ? chunk[0] - (chunk[1] - 1 - at) * 1000 / RATE : null;
  }

  // [test time, when show time 0 was heard] for every chunk of the run.
  soundOrigins() {
    return this.arrivals.filter(([, recorded]) => recorded > this.first)
        .map(([time, recorded]) => [time, time - (recorded - 1 - this.first) * 1000 / RATE]);
  }

  // [test time, when show time 0 was seen] for every frame whose show time
  // is known to 10 ms, from when it went up.
  pictureOrigins() {
    const origins = [];
    for (const [time, hash] of this.up()) {
      const centis = this.frames.get(hash);
      if (!centis || centis[centis.length - 1] - centis[0] > 1) continue;
      const middle = (centis[0] + centis[centis.length - 1]) / 2;
      if (middle < CLOCK_ONLY_CENTIS) origins.push([time, time - (middle + 0.5) * 10]);
    }
    return origins;
  }

  // [test time, hash] for every frame the canvas held, from when it went up:
  // one frame interval (the run's median) after the callback that drew it,
  // as the page itself takes it, or at the next callback, where the canvas
  // was read, if that came sooner. A next callback that comes later says
  // that the browser, starved on a busy machine, gave the page no frame for
  // that long: a delay of its own, which no page could make up.
  up() { return this.upTimes; }

  // When the run's first frame was seen, and when it went up: the first of
  // the show's opening half second (what was on the canvas at the click may
  // be a show frame too).
  firstFrameSeen() { return this.firstFrame(this.seen); }
  firstFrameUp() { return this.firstFrame(this.up()); }
  firstFrame(times) {
    const index = this.seen.findIndex(([, hash]) => (this.frames.get(hash) || [Infinity])[0] < 50);
    return index < 0 ? null : times[index][0];
  }

  // Sound behind picture in ms, [from, to) of the test clock, medians.
  offset(from, to) {
    const median = values => {
      const sorted = values.sort((a, b) => a - b);
      return sorted.length ? sorted[sorted.length >> 1] : NaN;
    };
    const within = list => list.filter(([time]) => time >= from && time < to).map(([, o]) => o);
    return median(within(this.soundOrigins())) - median(within(this.pictureOrigins()));
  }
}

// Plays the page from `origin` in `browser` (its sound going to `recording`):
// a first run, stalled on the page's main thread for `stallMs` after
// `stallAfterMs`, played for `firstMs` in all; then a second run of `secondMs`.
// Returns both runs' observations.
async function playAndWatch(browser, origin, recording, { stallAfterMs = 4000, stallMs = 500,
                                                           firstMs = 9000, secondMs = 4000 } = {}) {
  const page = await browser.newPage();
  try {
    await page.goto(`${origin}/?v=0`);
    await page.waitForFunction(() => window.demo8k624 && demo8k624.state === 'ready');
    const frames = await referenceFrames(page, CLOCK_ONLY_CENTIS);
    await page.evaluate(() => demo8k624.frameAt(33000, 1));  // the poster again
    const offset = await clockOffset(page);
    await page.evaluate(watchCanvas);
    const runs = [];
    for (const [playMs, stall] of [[firstMs, true], [secondMs, false]]) {
      await sleep(500);
      const clicked = now();
      await page.click('#stage');
      const begun = now();
      let stalled = null;
      if (stall) {
        await sleep(stallAfterMs);
        stalled = { from: now() };
        await page.evaluate(ms => { for (const end = performance.now() + ms; performance.now() < end;); },
                            stallMs);
        stalled.to = now();
        await sleep(playMs - stallAfterMs - stallMs);
      } else {
        await sleep(playMs);
      }
      const seen = await page.evaluate(() => window.seen.splice(0));
      const heardUntil = now();
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => demo8k624.state === 'ended');
      runs.push({ clicked, begun, stalled, heardUntil, frames,
                  seen: seen.map(([time, hash]) => [time + offset, hash]).filter(([t]) => t >= clicked) });
    }
    await sleep(1000);  // what is still on its way to the sink
    const samples = recording.samples(), arrivals = recording.arrivals.slice();
    const tune = await referenceTune(Math.ceil(firstMs / 1000 + 1) * RATE);
    return runs.map(run => new Run({ ...run, samples, arrivals, tune }));
  } finally {
    await page.close();
  }
}

module.exports = { playAndWatch, referenceTune, matchTune, howItGoesOn, Run, CLOCK_ONLY_CENTIS };
