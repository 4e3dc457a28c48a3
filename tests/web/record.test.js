// The page's frames are the record of the show: for every frame line of
// tests/record/show.txt, the canvas after demo8k624.frameAt holds colours
// whose digest is the recorded one (64-bit FNV-1a over the RGB bytes, row by
// row, as tests/record/show_record.h describes it).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { useStage, openPage } = require('./harness.js');

const RECORD = path.join(__dirname, '..', 'record', 'show.txt');
const MODES = [['0', 320, 200], ['1', 640, 480], ['2', 1280, 720]];

// 64-bit FNV-1a over the red, green and blue bytes of RGBA pixels, the alpha
// left out. It runs in the page, on the canvas's own pixels. The prime is
// 2^40 + 0x1b3, so each step is h * 0x1b3 in two 32-bit halves plus the low
// half shifted into the high one by 8; every product stays below 2^53 and is
// exact in a double.
function rgbDigest(rgba) {
  let hi = 0xcbf29ce4, lo = 0x84222325;
  for (let i = 0; i < rgba.length; ++i) {
    if ((i & 3) === 3) continue;
    lo ^= rgba[i];
    const low = (lo >>> 0) * 0x1b3;
    hi = (Math.imul(hi, 0x1b3) + Math.floor(low / 0x100000000) + (lo << 8)) >>> 0;
    lo = low >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

// The digest of what the page's canvas shows, and its size.
function shownDigest(page) {
  return page.evaluate(() => {
    const shown = document.getElementById('screen');
    const rgba = shown.getContext('2d').getImageData(0, 0, shown.width, shown.height).data;
    return { width: shown.width, height: shown.height, digest: rgbDigest(rgba) };
  });
}

// The recorded frames of one mode: [frame, fps, digest].
function recordedFrames(width, height) {
  const frames = [];
  for (const line of fs.readFileSync(RECORD, 'utf8').split('\n')) {
    const field = line.split(' ');
    if (field[0] === 'frame' && field[1] === `${width}x${height}`)
      frames.push([Number(field[3]), Number(field[2]), field[4]]);
  }
  return frames;
}

test('the digest is 64-bit FNV-1a over the colours', () => {
  const rgba = text => Buffer.from(text.replace(/.../g, '$&\xff'), 'latin1');
  assert.strictEqual(rgbDigest(rgba('')), 'cbf29ce484222325');
  assert.strictEqual(rgbDigest(rgba('foobar')), '85944171f73967e8');
  assert.strictEqual(rgbDigest(rgba('\x01\x02\x03')), rgbDigest(Buffer.from([1, 2, 3, 0])));
});

const stage = useStage();

for (const [mode, width, height] of MODES) {
  test(`${width}x${height}: every recorded frame`, async () => {
    const frames = recordedFrames(width, height);
    assert.ok(frames.length > 0, `the record holds no frame of ${width}x${height}`);
    const page = await openPage(stage.browser, stage.server.origin, `?v=${mode}`);
    await page.addScriptTag({ content: rgbDigest.toString() });
    const differ = [];
    for (const [k, fps, digest] of frames) {
      // The earliest millisecond time at which frame k is the one on show.
      const ms = Math.ceil(k * 1e6 / fps) / 1000;
      await page.evaluate((at, rate) => demo8k624.frameAt(at, rate), ms, fps);
      const shown = await shownDigest(page);
      assert.deepStrictEqual([shown.width, shown.height], [width, height]);
      if (shown.digest !== digest)
        differ.push(`frame ${k} at ${fps} fps: recorded ${digest}, shown ${shown.digest}`);
    }
    await page.close();
    assert.deepStrictEqual(differ, [], `${differ.length} of ${frames.length} frames differ`);
  });
}
