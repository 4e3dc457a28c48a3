// The page's frames are the native program's: at moments in every phase of
// the show, in all three modes and at several frame rates, the canvas after
// demo8k624.frameAt(ms, fps) holds exactly the RGB of the capture tool's
// still for --fps fps --still ms/1000. One page per mode first plays the show
// for a second, then is asked for stills back and forth in time, so each
// must be independent of what ran before it.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const { useStage, openPage, canvasRgb, decodePalettePng } = require('./harness.js');

const CAPTURE = process.env.CAPTURE || path.join(__dirname, '../../build/tools/8k624-capture');

// [seconds, fps]: each phase of the timeline at least once, its edges, the
// last frame of the show, and rates that do not divide a second evenly.
const MOMENTS = [
  [0, 60], [7.5, 50], [15.36, 60], [17.31, 60], [23.5, 30], [24.5, 60], [28.2, 60],
  [33.333, 25], [44.01, 7], [50, 60], [55.55, 60], [58.5, 24], [65, 60], [75.55, 50],
  [88, 60], [92.16, 60], [12.345, 1000], [3, 1],
];
const MODES = [['0', 320, 200], ['1', 640, 480], ['2', 1280, 720]];

const stage = useStage();
let folder;
before(() => { folder = fs.mkdtempSync(path.join(os.tmpdir(), '8k624-stills-')); });
after(() => fs.rmSync(folder, { recursive: true, force: true }));

async function capturedStill(mode, seconds, fps) {
  const file = path.join(folder, `v${mode}-${seconds}-${fps}.png`);
  await promisify(execFile)(CAPTURE, [`-v${mode}`, '--fps', String(fps), '--still', String(seconds),
                                      '--png', file]);
  return decodePalettePng(fs.readFileSync(file));
}

function firstDifference(a, b, width) {
  for (let i = 0; i < a.length; i += 3)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2])
      return `pixel (${(i / 3) % width}, ${Math.floor(i / 3 / width)})`;
  return 'none';
}

for (const [mode, width, height] of MODES) {
  test(`${width}x${height}: every still equals the capture's`, async () => {
    const expected = await Promise.all(MOMENTS.map(([s, fps]) => capturedStill(mode, s, fps)));
    const page = await openPage(stage.browser, stage.server.origin, `?v=${mode}`);
    await page.click('#stage');  // a second of the show on the real clock first
    await new Promise(resolve => setTimeout(resolve, 1000));
    assert.strictEqual(await page.evaluate(() => demo8k624.state), 'playing');
    for (const [i, [seconds, fps]] of MOMENTS.entries()) {
      await page.evaluate((ms, rate) => demo8k624.frameAt(ms, rate), seconds * 1000, fps);
      const shown = await canvasRgb(page);
      assert.deepStrictEqual([shown.width, shown.height], [width, height]);
      assert.ok(shown.rgb.equals(expected[i].rgb),
                `${seconds} s at ${fps} fps differs, first at ${firstDifference(shown.rgb, expected[i].rgb, width)}`);
    }
    await page.close();
  });
}
