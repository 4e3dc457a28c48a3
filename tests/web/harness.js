// What the page's tests and benchmark share: a static server for the built
// site on a free loopback port, the browser engine of WEB_ENGINE started with
// a fresh profile (engines.js), the page opened on a query, its canvas read
// back as RGB, and the palettised PNGs of the capture decoded.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { ENGINE, CONSOLE_EVENTS, CANNOT, DENSITY_PER_BROWSER, launchBrowser } = require('./engines.js');
const { startSoundServer } = require('./sound_server.js');

const ROOT = path.resolve(__dirname, '..', '..');
const SITE = process.env.WEB_SITE || path.join(ROOT, 'build-web', 'site');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves SITE; every request it is asked for is kept in `requests`. While
// `documentScripts` holds sources, each HTML page is served with them
// inlined ahead of its own scripts.
async function startServer() {
  const requests = [];
  const served = { documentScripts: [] };
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(SITE, name === '/' ? 'index.html' : name);
    if (!file.startsWith(SITE + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-store' });
    if (path.extname(file) === '.html' && served.documentScripts.length) {
      const scripts = served.documentScripts.map(source => `<script>${source}</script>`).join('');
      response.end(fs.readFileSync(file, 'utf8').replace('<script', `${scripts}<script`));
      return;
    }
    fs.createReadStream(file).pipe(response);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  served.origin = `http://127.0.0.1:${server.address().port}`;
  served.requests = requests;
  served.close = () => new Promise(resolve => server.close(resolve));
  return served;
}

// Opens the page on `query` and waits until it has its poster (or refused).
async function openPage(browser, origin, query = '', { before } = {}) {
  const page = await browser.newPage();
  if (before) await before(page);
  await page.goto(`${origin}/${query}`);
  await page.waitForFunction(() => window.demo8k624 && demo8k624.state !== 'loading');
  return page;
}

// A page that counts the frames it has presented; `before` as openPage's.
async function watchedPage(browser, origin, query, { before } = {}) {
  return openPage(browser, origin, query, {
    before: async p => {
      if (before) await before(p);
      await p.evaluateOnNewDocument(() => {
        window.presented = 0;
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function (...args) {
          ++window.presented;
          return put.apply(this, args);
        };
      });
    },
  });
}

// The page's canvas at the show's own size, as width * height * 3 RGB bytes.
async function canvasRgb(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const shown = document.getElementById('screen');
    const copy = document.createElement('canvas');
    copy.width = shown.width;
    copy.height = shown.height;
    const context = copy.getContext('2d');
    context.drawImage(shown, 0, 0);
    const rgba = context.getImageData(0, 0, copy.width, copy.height).data;
    const rgb = new Uint8Array(copy.width * copy.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgb.set(rgba.subarray(i, i + 3), j);
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000)
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return { width: copy.width, height: copy.height, base64: btoa(text) };
  });
  return { width, height, rgb: Buffer.from(base64, 'base64') };
}

// An 8-bit, non-interlaced PNG's pixels as bytes, rows packed and undone from
// their filters: { width, height, channels, palette, bytes }. Palettised (one
// byte an index into `palette`), RGB or RGBA.
function readPng(data) {
  let width = 0, height = 0, channels = 0, palette = null;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at), type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 3: 1, 6: 4 }[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error('not an 8-bit PNG this reads');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, bytes = Buffer.alloc(stride * height);
  const paeth = (a, b, c) => {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = bytes.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? bytes.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? row[x - channels] : 0, b = up[x], c = x >= channels ? up[x - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      row[x] = (line[x] + predictor) & 255;
    }
  }
  return { width, height, channels, palette, bytes };
}

// An 8-bit palettised, non-interlaced PNG as RGB: each index looked up in PLTE.
function decodePalettePng(data) {
  const { width, height, channels, palette, bytes: indices } = readPng(data);
  if (channels !== 1) throw new Error('not 8-bit palettised');
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < indices.length; ++i) palette.copy(rgb, i * 3, indices[i] * 3, indices[i] * 3 + 3);
  return { width, height, rgb };
}

// For a test file: the site served, a private sound server (stage.sound) and
// a browser that plays to it started before its tests, all stopped after
// them. Every engine so has somewhere to play, whatever the machine has, and
// nothing is heard. Options:
//   sound    the pages may play before a gesture;
//   browser  false where each test starts its own with stage.launch(options)
//            (launchBrowser's, playing to the stage's server) and stops it;
//   touch    a second browser, stage.touchscreen, for pages on touch screens
//            (none where the engine's driver cannot set one up).
// stage.atDensity(n, touch): a browser for pages of n device pixels per CSS
// pixel, on a touch screen or not, where a browser has one density (started
// the first time it is asked for); the stage's own elsewhere.
function useStage({ sound = false, touch = false, browser = true } = {}) {
  const { before, after } = require('node:test');
  const stage = { server: null, browser: null, touchscreen: null, sound: null };
  const launch = options => launchBrowser({ sound, server: stage.server, env: stage.sound.env, ...options });
  stage.launch = launch;
  const densities = new Map();
  stage.atDensity = async (density, onTouch = false) => {
    if (!DENSITY_PER_BROWSER || density === 1) return onTouch && stage.touchscreen || stage.browser;
    const key = `${density}${onTouch ? ' touch' : ''}`;
    if (!densities.has(key)) densities.set(key, await launch({ density, touch: onTouch }));
    return densities.get(key);
  };
  before(async () => {
    stage.server = await startServer();
    stage.sound = await startSoundServer();
    if (browser) stage.browser = await launch({});
    if (touch && !CANNOT.touch) stage.touchscreen = await launch({ touch: true });
  });
  after(async () => {
    for (const browser of densities.values()) await browser.close();
    if (stage.touchscreen) await stage.touchscreen.close();
    if (stage.browser) await stage.browser.close();
    if (stage.sound) await stage.sound.stop();
    if (stage.server) await stage.server.close();
  });
  return stage;
}

module.exports = {
  ROOT, SITE, ENGINE, CONSOLE_EVENTS, CANNOT, startServer, launchBrowser, useStage, openPage,
  watchedPage, canvasRgb,
  readPng, decodePalettePng,
};
