// The picture on screens of every density and shape, as the browser composes
// it: a screenshot in device pixels set against the canvas. At a whole-number
// scale every show pixel covers exactly scale x scale device pixels, at any
// device-pixel ratio (2.75 and 3 included), the rest the show's colour 0;
// upright on a phone, where no whole number fills the width, the picture
// spans it, nearest-neighbour. On a touch screen the invitation says "tap",
// a tap starts, and a visible button enters full screen.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { useStage, canvasRgb, readPng, CANNOT } = require('./harness.js');

const stage = useStage({ sound: true, touch: true });

// A screenshot (8-bit RGB or RGBA) as a colour lookup.
function decodeTruecolourPng(data) {
  const { width, height, channels, bytes } = readPng(data);
  if (channels < 3) throw new Error('not 8-bit RGB or RGBA');
  return { width, height, rgb: (x, y) => bytes.readUIntBE((y * width + x) * channels, 3) };
}

// The page on `query` in a viewport of the given shape and density, with its
// screenshot, its canvas and where the page put the canvas (device pixels);
// a viewport with touch is opened on a touch screen, and one of another
// density in a browser of that density where the browser sets it.
async function shown(viewport, query = '?v=1') {
  const browser = await stage.atDensity(viewport.deviceScaleFactor, Boolean(viewport.hasTouch));
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(`${stage.server.origin}/${query}`);
  await page.waitForFunction(() => window.demo8k624 && demo8k624.state === 'ready');
  // The invitation and the button lie over the picture's surround: out of the shot.
  await page.evaluate(() => {
    for (const id of ['invite', 'whole']) document.getElementById(id).style.visibility = 'hidden';
    // Shot once that is painted: two frames on.
    return new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  const shot = decodeTruecolourPng(Buffer.from(await page.screenshot({ encoding: 'binary' })));
  const canvas = await canvasRgb(page);
  const colour = i => canvas.rgb.readUIntBE(i * 3, 3);
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const scale = viewport.deviceScaleFactor;
  const place = { left: Math.round(box.left * scale), top: Math.round(box.top * scale),
                  width: Math.round(box.width * scale), height: Math.round(box.height * scale) };
  return { page, shot, canvas, colour, place, box };
}

// Where the screenshot's device pixels differ from the canvas scaled by
// `scale` at `place`, or from the background around it: the first few.
function mismatches({ shot, canvas, colour, place }, scale, background) {
  const wrong = [];
  for (let y = 0; y < shot.height && wrong.length < 5; ++y) {
    for (let x = 0; x < shot.width && wrong.length < 5; ++x) {
      const cx = Math.floor((x - place.left) / scale), cy = Math.floor((y - place.top) / scale);
      const inside = x >= place.left && y >= place.top && cx < canvas.width && cy < canvas.height;
      const want = inside ? colour(cy * canvas.width + cx) : background;
      if (shot.rgb(x, y) !== want) wrong.push(`(${x}, ${y})`);
    }
  }
  return wrong;
}

const DESKTOP = { width: 1400, height: 900, isMobile: false, hasTouch: false };
const BACKGROUND = 0x010120;  // the show's colour 0

test('whole-number scales cover every show pixel with the same device pixels at any density',
     async t => {
  // [viewport, query, device pixels per show pixel]
  const CASES = [
    [{ ...DESKTOP, deviceScaleFactor: 1 }, '?v=1', 1],
    [{ ...DESKTOP, deviceScaleFactor: 2 }, '?v=1', 3],
    [{ ...DESKTOP, deviceScaleFactor: 2.75 }, '?v=1', 5],
    [{ ...DESKTOP, deviceScaleFactor: 3 }, '?v=1', 5],
    [{ ...DESKTOP, deviceScaleFactor: 3 }, '?v=0', 13],
    [{ ...DESKTOP, deviceScaleFactor: 1.25 }, '?v=2', 1],
  ];
  for (const [viewport, query, scale] of CASES) {
    const name = `${query} at ${viewport.width}x${viewport.height}, ${viewport.deviceScaleFactor} dppx`;
    if (!Number.isInteger(viewport.deviceScaleFactor) && CANNOT.fractionalDensity) {
      t.diagnostic(`${name} skipped: ${CANNOT.fractionalDensity}`);
      continue;
    }
    const view = await shown(viewport, query);
    assert.deepStrictEqual([view.place.width, view.place.height],
                           [view.canvas.width * scale, view.canvas.height * scale], name);
    assert.deepStrictEqual(mismatches(view, scale, BACKGROUND), [], `${name}, at device pixels`);
    await view.page.close();
  }
});

const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

test('upright on a phone the picture spans the width, unsmoothed', { skip: CANNOT.touch || false }, async () => {
  const densities = [3, 2.75].filter(density => Number.isInteger(density) || !CANNOT.fractionalDensity);
  if (densities.length < 2) console.log(`# 2.75 dppx left out: ${CANNOT.fractionalDensity}`);
  for (const viewport of densities.map(deviceScaleFactor => ({ ...PHONE, deviceScaleFactor }))) {
    for (const query of ['?v=0', '?v=1', '?v=2']) {
      const name = `${query} at ${viewport.deviceScaleFactor} dppx`;
      const view = await shown(viewport, query);
      assert.ok(view.box.width >= 0.9 * viewport.width, `${name}: ${view.box.width} CSS px wide`);
      // Nearest-neighbour: every device pixel of the picture is the colour of
      // a show pixel at (or beside) its place, never a blend.
      const { shot, canvas, colour, place } = view;
      const step = canvas.width / place.width;
      let blended = 0;
      for (let y = place.top + 1; y < place.top + place.height - 1; y += 7) {
        for (let x = place.left + 1; x < place.left + place.width - 1; ++x) {
          const cx = Math.floor((x - place.left) * step), cy = Math.floor((y - place.top) * step);
          const near = [];
          for (const dy of [-1, 0, 1])
            for (const dx of [-1, 0, 1])
              near.push(colour(Math.min(canvas.height - 1, Math.max(0, cy + dy)) * canvas.width +
                               Math.min(canvas.width - 1, Math.max(0, cx + dx))));
          if (!near.includes(shot.rgb(x, y))) ++blended;
        }
      }
      assert.strictEqual(blended, 0, `${name}: blended device pixels (${JSON.stringify(place)})`);
      await view.page.close();
    }
  }
});

test('landscape on a phone fills the height; a desktop window keeps a whole-number scale', async () => {
  const CASES = [
    [{ ...PHONE, width: 844, height: 390 }, box => box.height >= 0.9 * 390],
    [{ ...DESKTOP, deviceScaleFactor: 1 }, box => box.width === 1280 && box.height === 720],
  ];
  for (const [viewport, fits] of CASES) {
    const view = await shown(viewport, '?v=2');
    assert.ok(fits(view.box), JSON.stringify(view.box));
    await view.page.close();
  }
});

test('on a touch screen: "tap" invites, a tap starts, the button enters full screen',
     { skip: CANNOT.touch || false }, async () => {
  const desktop = await shown({ ...DESKTOP, deviceScaleFactor: 1 });
  assert.strictEqual(await desktop.page.evaluate(() => document.getElementById('whole').hidden), true);
  await desktop.page.close();
  const { page } = await shown(PHONE);
  await page.evaluate(() => {
    for (const id of ['invite', 'whole']) document.getElementById(id).style.visibility = '';
  });
  const text = () => page.evaluate(() => document.getElementById('invite').textContent);
  assert.strictEqual(await text(), 'Tap to start');
  assert.strictEqual(await page.evaluate(() => document.getElementById('whole').hidden), false);
  await page.tap('#stage');
  assert.strictEqual(await page.evaluate(() => demo8k624.state), 'playing');
  assert.strictEqual(await page.evaluate(() => document.fullscreenElement), null);
  await page.tap('#whole');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
  await page.evaluate(() => wasm.web_quit());
  await page.waitForFunction(() => demo8k624.state === 'ended' && !document.fullscreenElement,
                             { timeout: 5000 });
  assert.strictEqual(await text(), 'Tap to watch again');
  // From the invitation, the button starts the show in full screen.
  await page.tap('#whole');
  await page.waitForFunction(() => demo8k624.state === 'playing' && document.fullscreenElement !== null,
                             { timeout: 5000 });
  // Ended before it is closed: a page closed while it plays can hold up the
  // next one's sound in Firefox.
  await page.evaluate(() => wasm.web_quit());
  await page.waitForFunction(() => demo8k624.state === 'ended', { timeout: 5000 });
  await page.close();
});
