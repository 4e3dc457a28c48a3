// The whole show on the real clock, with its sound, in full screen (?f): it
// ends by itself after 92.16 s, having drawn frames all along, and leaves full
// screen; the page asks nothing of any origin but its own (every request the
// page makes is recorded, and the server is asked for the page alone, which
// holds everything).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { useStage, watchedPage } = require('./harness.js');

const SHOW_SECONDS = 92.16;

const stage = useStage({ sound: true });

const state = page => page.evaluate(() => demo8k624.state);
const messages = page => page.evaluate(() => document.getElementById('messages').textContent);

test('the show runs on the real clock to its end by itself, asking nothing of other origins',
     async () => {
  const page = await watchedPage(stage.browser, stage.server.origin, '?v=0&f');
  await page.click('#stage');
  const started = Date.now();
  assert.strictEqual(await state(page), 'playing');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 60000 });
  await page.waitForFunction(() => demo8k624.state !== 'playing',
                             { timeout: (SHOW_SECONDS + 30) * 1000, polling: 200 });
  const seconds = (Date.now() - started) / 1000;
  assert.strictEqual(await state(page), 'ended');
  assert.ok(seconds >= SHOW_SECONDS - 0.5 && seconds < SHOW_SECONDS + 10, `ended after ${seconds} s`);
  // Drawn all along, however slow the machine: a few frames a second at the
  // least (how fast the page draws is bench/web_bench's to measure).
  const frames = await page.evaluate(() => presented);
  assert.ok(frames > 2 * SHOW_SECONDS, `only ${frames} frames in the whole show`);
  assert.strictEqual(await page.evaluate(() => document.getElementById('invite').hidden), false);
  await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 60000 });
  assert.strictEqual(await messages(page), '');
  const foreign = (await page.requestedUrls()).filter(url => !url.startsWith(stage.server.origin + '/') &&
                                     !url.startsWith(`blob:${stage.server.origin}/`) &&
                                     !url.startsWith('data:'));
  assert.deepStrictEqual(foreign, []);
  assert.deepStrictEqual(stage.server.requests, ['/?v=0&f'], 'the server was asked for other files');
  await page.close();
});
