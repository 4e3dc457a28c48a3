// The page plays wherever it is opened from: straight from disk (a file: URL,
// as a double click opens it), and from a server that types everything but
// HTML as application/octet-stream; in both without a word on the page and
// with sound (the picture moves only once the sound's clock runs, and a
// sound that cannot start says so). With JavaScript off it says what to do.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { SITE, CONSOLE_EVENTS, launchBrowser } = require('./harness.js');
const { startSoundServer } = require('./sound_server.js');

// A sound server of the test's own, so that every engine has somewhere to play.
const stage = {};
before(async () => {
  stage.sound = await startSoundServer();
  ({ browser: stage.browser, close: stage.close } = await launchBrowser({ sound: true, env: stage.sound.env }));
});
after(async () => {
  if (stage.close) await stage.close();
  if (stage.sound) await stage.sound.stop();
});

// A server that knows only one type: every file not ending in .html is sent
// as application/octet-stream; every request is kept.
async function plainServer() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const name = new URL(request.url, 'http://x').pathname;
    const file = path.join(SITE, name === '/' ? 'index.html' : name);
    if (!file.startsWith(SITE + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': file.endsWith('.html') ? 'text/html' : 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  // Closed with the browser still running: its idle connections are ended too.
  const close = () => new Promise(resolve => {
    server.close(resolve);
    server.closeAllConnections();
  });
  return { origin: `http://127.0.0.1:${server.address().port}`, requests, close };
}

// Opens `url`, starts the show with a click and waits for its picture to
// move on the sound's clock; returns what the page said and the warnings and
// errors of the console (as the browser reports it, where it does) and of the
// page's own notes.
async function playsFrom(url) {
  const page = await stage.browser.newPage();
  const complaints = [];
  if (CONSOLE_EVENTS) {
    page.on('console', message => {
      if (['warn', 'warning', 'error'].includes(message.type())) complaints.push(message.text());
    });
    page.on('pageerror', error => complaints.push(error.message));
  }
  await page.goto(url);
  await page.waitForFunction(() => window.demo8k624 && demo8k624.state !== 'loading');
  assert.strictEqual(await page.evaluate(() => demo8k624.state), 'ready', url);
  await page.click('#stage');
  await page.waitForFunction(() => page.audio.started !== null && page.shownMs > 500 ||
                                   document.getElementById('messages').textContent !== '',
                             { timeout: 20000 });
  const said = await page.evaluate(() => document.getElementById('messages').textContent);
  complaints.push(...(await page.evaluate(() => demo8k624.notes)).filter(note => !/^(log|info): /.test(note)));
  await page.close();
  return { said, complaints };
}

test('opened from disk, the page plays with its sound', async () => {
  const url = new URL(`file://${path.join(SITE, 'index.html')}`);
  url.search = '?v=0';
  assert.deepStrictEqual(await playsFrom(url.href), { said: '', complaints: [] });
});

test('from a server that types everything as octet-stream, the page plays and says nothing',
     async () => {
  const server = await plainServer();
  try {
    assert.deepStrictEqual(await playsFrom(`${server.origin}/?v=0`), { said: '', complaints: [] });
    assert.deepStrictEqual(server.requests, ['/?v=0'], 'the page asked for more than itself');
  } finally {
    await server.close();
  }
});

test('with JavaScript off the page says in plain words what to do', async () => {
  const { browser, close } = await launchBrowser({ javaScript: false });
  try {
    const page = await browser.newPage();
    await page.goto(`file://${path.join(SITE, 'index.html')}`);
    assert.match(await page.evaluate(() => document.body.innerText), /JavaScript.*allow it/);
    assert.strictEqual(await page.evaluate(() => typeof window.demo8k624), 'undefined', 'the page\'s scripts ran');
    await page.close();
  } finally {
    await close();
  }
});
