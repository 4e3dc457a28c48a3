// What a viewer does with the page: Esc ending the show after one more frame,
// and a key starting it again; F (with any modifier) and Alt+Return toggling
// the browser's full screen; ?f; query values the demo refuses, each with the
// demo's message naming what was typed.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { useStage, openPage, watchedPage } = require('./harness.js');


const stage = useStage({ sound: true });

const state = page => page.evaluate(() => demo8k624.state);
const fullScreen = page => page.evaluate(() => document.fullscreenElement !== null);
const messages = page => page.evaluate(() => document.getElementById('messages').textContent);
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
// How long a change the test waits for may take on a loaded machine: the
// test is of whether it comes, not of how soon.
const PATIENCE = { timeout: 60000 };

// The keys pressed, then a wait for full screen to flip and for the page to
// have been told so: WebKit takes the next request only once its change is
// complete, which it tells with the event, later than the flip on a loaded
// machine.
async function toggle(page, keys) {
  const before = await page.evaluate(() => {
    if (window.fullScreenChanges === undefined) {
      window.fullScreenChanges = 0;
      document.addEventListener('fullscreenchange', () => { window.fullScreenChanges += 1; });
    }
    return { was: document.fullscreenElement !== null, changes: window.fullScreenChanges };
  });
  for (const key of keys.slice(0, -1)) await page.keyboard.down(key);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const key of keys.slice(0, -1).reverse()) await page.keyboard.up(key);
  await page.waitForFunction(b => (document.fullscreenElement !== null) !== b.was &&
                                  window.fullScreenChanges > b.changes, PATIENCE, before);
}

test('Esc ends the show after one more frame; a key starts it again', async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '');
  await page.keyboard.press('Space');
  await sleep(1500);
  assert.strictEqual(await state(page), 'playing');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  const frames = await page.evaluate(() => presented);
  await sleep(300);
  assert.strictEqual(await page.evaluate(() => presented), frames, 'frames after the end');
  assert.strictEqual(await page.evaluate(() => document.getElementById('invite').textContent),
                     'Click or press a key to watch again');
  await page.keyboard.press('Enter');
  assert.strictEqual(await state(page), 'playing');
  await sleep(500);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  await page.close();
});

test('F with any modifier and Alt+Return toggle full screen; Return alone does not', async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?v=2');
  await page.click('#stage');
  for (const keys of [['f'], ['f'], ['Shift', 'KeyF'], ['Control', 'KeyF'], ['Alt', 'Enter'],
                      ['Alt', 'Enter'], ['Alt', 'KeyF'], ['Control', 'Shift', 'KeyF']])
    await toggle(page, keys);
  await page.keyboard.press('Enter');
  await sleep(300);
  assert.strictEqual(await fullScreen(page), false);
  assert.strictEqual(await state(page), 'playing');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  await page.close();
});

test('?f starts the show in full screen, which Esc leaves and the show ends', async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?f&v=0');
  assert.strictEqual(await fullScreen(page), false);
  await page.click('#stage');
  await page.waitForFunction(() => document.fullscreenElement !== null, PATIENCE);
  // Firefox and WebKit keep the first Esc in full screen for leaving it;
  // Chromium under automation hands it to the page.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended' || !document.fullscreenElement,
                             PATIENCE);
  if (await state(page) === 'playing') await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended' && !document.fullscreenElement,
                             PATIENCE);
  await page.close();
});

test('a query value the demo refuses shows its message instead of a show', async () => {
  const SEE = 'See ?h for the parameters.\n';
  const REFUSED = [
    ['?v=3', `8k624: Invalid video option '?v=3'.\n${SEE}`],
    ['?v', `8k624: Invalid video option '?v'.\n${SEE}`],
    ['?v=', `8k624: Invalid video option '?v='.\n${SEE}`],
    ['?s=abc', `8k624: Invalid audio frequency setting '?s=abc'.\n${SEE}`],
    ['?s', `8k624: Invalid audio frequency setting '?s'.\n${SEE}`],
    ['?s=50', "8k624: Unusable audio frequency '?s=50', must be at least 100 and below 268435456 Hz.\n" +
              SEE],
    ['?v=<b>bold</b>', `8k624: Invalid video option '?v=<b>bold</b>'.\n${SEE}`],
    ['?v=0&v=9&s=bad', `8k624: Invalid video option '?v=9'.\n${SEE}`],
    ['?s=2000', '8k624: Unsupported audio frequency 2000 Hz, must be 8000 < x < 96000.\n' +
                "This browser can't play sound at 2000 Hz; choose another rate with ?s=RATE.\n"],
  ];
  for (const [query, message] of REFUSED) {
    const page = await openPage(stage.browser, stage.server.origin, query);
    assert.strictEqual(await state(page), 'refused', query);
    assert.strictEqual(await messages(page), message, query);
    assert.ok(await page.evaluate(() => document.getElementById('stage').hidden), query);
    assert.strictEqual(await page.evaluate(() => document.querySelector('b')), null, query);
    await assert.rejects(page.evaluate(() => demo8k624.frameAt(0, 60)), query);
    await page.close();
  }
});

test('a rate outside the usual range warns as the demo does, and the show goes on', async () => {
  const page = await openPage(stage.browser, stage.server.origin, '?s=7999&v=0');
  assert.strictEqual(await state(page), 'ready');
  assert.strictEqual(await messages(page),
                     '8k624: Unsupported audio frequency 7999 Hz, must be 8000 < x < 96000.\n');
  await page.close();
});

// Every call into the context's clock reaches the browser's sound thread,
// and Firefox, called for its stamp and its latencies on every frame, has now
// and then left the page waiting for good: a stamp of what is being rendered
// (Firefox's, WebKit's) is asked for once, the latencies four times a second.
test('the page asks the sound clock for stamps of what is rendered once, and for latencies seldom',
     async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?v=0', {
    before: p => p.evaluateOnNewDocument(() => {
      const calls = window.clockCalls = { rendered: 0, latencies: 0 };
      const proto = AudioContext.prototype;
      const stamp = proto.getOutputTimestamp;
      if (stamp) {
        proto.getOutputTimestamp = function () {
          const taken = stamp.call(this);
          if (taken.contextTime > 0 && this.currentTime - taken.contextTime <= 128 / this.sampleRate + 1e-6)
            calls.rendered += 1;
          return taken;
        };
      }
      const latency = Object.getOwnPropertyDescriptor(proto, 'outputLatency');
      if (latency) {
        Object.defineProperty(proto, 'outputLatency', {
          get() { calls.latencies += 1; return latency.get.call(this); },
        });
      }
    }),
  });
  await page.click('#stage');
  const clicked = Date.now();
  await page.waitForFunction(seen => presented > seen + 60, PATIENCE, await page.evaluate(() => presented));
  const calls = await page.evaluate(() => ({ ...clockCalls }));
  const seconds = (Date.now() - clicked) / 1000;
  assert.ok(calls.rendered <= 1, `${calls.rendered} stamps of what is rendered asked for`);
  assert.ok(calls.latencies <= seconds * 4 + 2, `${calls.latencies} latency reads in ${seconds} s`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  await page.close();
});

// A browser's WebAssembly that traps once in the show's opening (WebKitGTK
// has, now and then, on a loaded machine): the show opens on a fresh instance
// and plays, the page saying so only in its notes; the rate's warning, said
// by the first reading of the options, is not said twice.
test('a show whose opening traps once opens on a fresh instance and plays', async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?s=7999&v=0', {
    before: p => p.evaluateOnNewDocument(() => {
      const instantiate = WebAssembly.instantiate;
      let first = true;
      WebAssembly.instantiate = async (...args) => {
        const made = await instantiate.apply(WebAssembly, args);
        if (!(made instanceof WebAssembly.Instance) || !first) return made;
        first = false;
        const trap = () => { throw new WebAssembly.RuntimeError('Out of bounds memory access'); };
        return { exports: { ...made.exports, web_open: trap } };
      };
    }),
  });
  assert.strictEqual(await state(page), 'ready');
  const notes = await page.evaluate(() => demo8k624.notes);
  assert.ok(notes.some(line => line.startsWith('info: 8k624: the show\'s WebAssembly failed (Out of bounds')),
            JSON.stringify(notes));
  const warning = await messages(page);
  assert.strictEqual(warning.split('\n').filter(Boolean).length, 1, warning);
  await page.click('#stage');
  const frames = await page.evaluate(() => presented);
  await page.waitForFunction(seen => presented > seen + 10, PATIENCE, frames);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  await page.close();
});

// A browser whose sound never begins (its worklet never loads, though the
// context runs): the page says so and the show goes on silent on its own
// clock, rather than waiting on its poster for ever.
test('a sound that never begins leaves a silent show that still runs', async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?v=0', {
    before: p => p.evaluateOnNewDocument(() => {
      AudioWorklet.prototype.addModule = () => new Promise(() => {});
    }),
  });
  await page.click('#stage');
  await page.waitForFunction(() => document.getElementById('messages').textContent !== '', PATIENCE);
  assert.strictEqual(await messages(page), 'No sound: the browser did not start it.\n');
  const frames = await page.evaluate(() => presented);
  await page.waitForFunction(seen => presented > seen + 10, PATIENCE, frames);
  assert.strictEqual(await state(page), 'playing');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => demo8k624.state === 'ended', PATIENCE);
  await page.close();
});
