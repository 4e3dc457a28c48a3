// The samples the page's audio worklet plays are the native mixer's: every
// block the worklet's processor writes is copied back to the page (the
// processor class wrapped as the worklet registers it), and the first
// seconds of a run at each rate must equal what the library's audio_callback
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

const stage = useStage({ sound: true, browser: false });

// In the page before its script: every worklet module gets a prelude that
// wraps each processor registered, so that once it has said at which frame
// its run began, what it writes from that frame on is posted back as 16-bit
// samples; the page's side keeps them in handedSamples.
function recordPlayedSamples() {
  function tap() {
    const register = registerProcessor;
    registerProcessor = (name, Processor) => register(name, class extends Processor {
      constructor(...args) {
        super(...args);
        const post = this.port.postMessage.bind(this.port);
        this.port.postMessage = message => {
          if (message && message.started !== undefined) this.from = message.started;
          post(message);
        };
      }
      process(inputs, outputs, parameters) {
        const going = super.process(inputs, outputs, parameters);
        if (this.from !== undefined) {
          const block = outputs[0][0].subarray(Math.max(0, this.from - currentFrame));
          this.port.postMessage({ tap: Int16Array.from(block, s => Math.round(s * 32768)) });
        }
        return going;
      }
    });
  }
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (url, options) {
    const source = await (await fetch(url)).text();
    const tapped = URL.createObjectURL(new Blob([`(${tap})();\n${source}`], { type: 'text/javascript' }));
    return addModule.call(this, tapped, options);
  };
  window.handedSamples = [];
  const Node = AudioWorkletNode;
  window.AudioWorkletNode = class extends Node {
    constructor(...args) {
      super(...args);
      this.port.addEventListener('message', event => {
        if (event.data && event.data.tap) window.handedSamples.push(event.data.tap);
      });
    }
  };
}

// Each rate's page in a browser of its own: WebKit, on a loaded machine, has
// left the click on a page unanswered for good after a page at another rate
// had played in the same browser.
async function pageSamples(rate, count) {
  const browser = await stage.launch({});
  try {
    return await samplesIn(browser, rate, count);
  } finally {
    await browser.close();
  }
}

async function samplesIn(browser, rate, count) {
  const page = await openPage(browser, stage.server.origin, `?s=${rate}`,
                              { before: p => p.evaluateOnNewDocument(recordPlayedSamples) });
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
  test(`${rate} Hz: the first ${SECONDS} s the audio worklet plays are the native mixer's`,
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
