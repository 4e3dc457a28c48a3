// The samples the page hands to the browser's audio are the native mixer's:
// every chunk posted to the audio worklet is recorded on its way, and the
// first seconds at each rate must equal what the library's audio_callback
// gives natively (tests/e2e/render_audio), sample for sample. The worklet
// plays at the asked rate, so the test also sees the rate honoured.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { promisify } = require('node:util');
const { useStage, openPage } = require('./harness.js');

const RENDER_AUDIO = process.env.RENDER_AUDIO ||
                     path.join(__dirname, '../../build/tests/e2e/render_audio');
const SECONDS = 3;

const stage = useStage({ sound: true });

// Keeps a copy of every Int16Array posted through a MessagePort, before the
// page's transfer empties it.
function recordHandedSamples() {
  window.handedSamples = [];
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...rest) {
    if (message instanceof Int16Array) window.handedSamples.push(message.slice());
    return post.call(this, message, ...rest);
  };
}

async function pageSamples(rate, count) {
  const page = await openPage(stage.browser, stage.server.origin, `?s=${rate}`,
                              { before: p => p.evaluateOnNewDocument(recordHandedSamples) });
  await page.click('#stage');
  await page.waitForFunction(n => handedSamples.reduce((sum, c) => sum + c.length, 0) >= n,
                             { timeout: 30000, polling: 100 }, count);
  const base64 = await page.evaluate(() => {
    const all = new Uint8Array(handedSamples.reduce((sum, c) => sum + c.byteLength, 0));
    handedSamples.reduce((at, c) => (all.set(new Uint8Array(c.buffer), at), at + c.byteLength), 0);
    let text = '';
    for (let i = 0; i < all.length; i += 0x8000)
      text += String.fromCharCode.apply(null, all.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const rateShown = await page.evaluate(() => document.getElementById('messages').textContent);
  await page.close();
  return { samples: Buffer.from(base64, 'base64').subarray(0, 2 * count), messages: rateShown };
}

for (const rate of [44100, 48000, 22050]) {
  test(`${rate} Hz: the first ${SECONDS} s handed to the audio worklet are the native mixer's`,
       async () => {
    const count = SECONDS * rate;
    const [native, shown] = await Promise.all([
      promisify(execFile)(RENDER_AUDIO, [String(rate), String(count)],
                          { encoding: 'buffer', maxBuffer: 4 * count }),
      pageSamples(rate, count),
    ]);
    assert.strictEqual(shown.messages, '', 'the page said something about its sound');
    assert.strictEqual(native.stdout.length, 2 * count);
    assert.ok(shown.samples.equals(native.stdout), `the samples at ${rate} Hz differ`);
  });
}
