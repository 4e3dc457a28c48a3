// WebKitGTK for the page's tests: Debian's MiniBrowser in automation mode,
// driven by WebKitWebDriver over the W3C WebDriver protocol (plain JSON over
// HTTP), on a private Xvfb. The X server picks a free display and the driver
// a free port; both are stopped with the browser. Its pages offer the same
// small interface as the other engines' (see engines.js). In automation mode
// the MiniBrowser keeps no website data between runs, so it needs no profile
// folder of its own.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const { startChild, within } = require('./children.js');

const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DRIVER = process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const STARTUP_MS = 120000;  // a loaded machine starts a browser slowly
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Xvfb on the first free display, which it writes on descriptor 3 once it
// takes connections.
async function startXvfb() {
  const server = startChild('Xvfb', ['-displayfd', '3', '-screen', '0', '2000x1400x24', '-nolisten', 'tcp',
                                '-noreset'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let text = '';
  const display = within(new Promise((resolve, reject) => {
    server.process.stdio[3].on('data', data => {
      text += data;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    server.exited.then(code => reject(new Error(`Xvfb ended (${code}): ${server.errors()}`)));
  }), STARTUP_MS, () => 'Xvfb did not start');
  try {
    return { display: await display, stop: server.stop };
  } catch (error) {
    await server.stop();
    throw error;
  }
}

// The TCP port a process listens on, read from /proc: the inodes of its
// sockets matched against the kernel's table of listening sockets.
function listeningPort(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const link = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      const match = /^socket:\[(\d+)\]$/.exec(link);
      if (match) inodes.add(match[1]);
    } catch { /* closed meanwhile */ }
  }
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'latin1').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 9 && fields[3] === '0A' && inodes.has(fields[9]))
        return parseInt(fields[1].split(':')[1], 16);
    }
  }
  return 0;
}

async function startDriver(env) {
  const driver = startChild(DRIVER, ['--port=0'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const deadline = Date.now() + STARTUP_MS;
  for (;;) {
    if (!driver.running()) throw new Error(`WebKitWebDriver ended: ${driver.errors()}`);
    const port = driver.process.pid ? listeningPort(driver.process.pid) : 0;
    if (port) return { port, pid: driver.process.pid, stop: driver.stop, errors: driver.errors };
    if (Date.now() > deadline) {
      await driver.stop();
      throw new Error('WebKitWebDriver did not listen');
    }
    await sleep(20);
  }
}

// The driver's browser, watched from /proc: `gone` rejects once a child of
// the driver named MiniBrowser has been seen and is no more (or a zombie), so
// that no command waits for a browser that has crashed.
function watchBrowser(driverPid, errors) {
  let seen = 0, timer = null;
  const gone = new Promise((resolve, reject) => {
    timer = setInterval(() => {
      let alive = false;
      for (const name of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(name) || (seen && Number(name) !== seen)) continue;
        let stat;
        try {
          stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
        } catch { continue; }
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        if (stat.includes('(MiniBrowser)') && Number(fields[1]) === driverPid && fields[0] !== 'Z') {
          seen = Number(name);
          alive = true;
          break;
        }
      }
      if (seen && !alive) {
        clearInterval(timer);
        reject(new Error(`the MiniBrowser ended: ${errors()}`));
      }
    }, 200);
    timer.unref();
  });
  gone.catch(() => {});
  return { gone, stop: () => clearInterval(timer) };
}

// A command's answer, or the browser's end; that with what the driver still
// answers to the command within a moment (its own account of the end).
const DRIVER_ACCOUNT_MS = 3000;
async function explainedEnd(answer, gone) {
  answer.catch(() => {});
  try {
    return await Promise.race([answer, gone]);
  } catch (error) {
    if (!/MiniBrowser ended/.test(error.message)) throw error;
    const account = await within(answer, DRIVER_ACCOUNT_MS, () => 'no answer')
        .then(() => 'a session', reason => reason.message);
    error.message += `; the driver answered: ${account}`;
    throw error;
  }
}

// One WebDriver command; the answer's value, or its error thrown. A command
// still unanswered after a minute is said on the error stream, once, so that a
// browser that stops answering shows where in the test it stopped.
const SLOW_COMMAND_MS = 60000;
function command(port, method, route, body) {
  const data = body === undefined ? '' : JSON.stringify(body);
  const slow = setTimeout(() => process.stderr.write(
    `webkit: WebDriver ${method} ${route} ${data.slice(0, 120)} unanswered after ${SLOW_COMMAND_MS / 1000} s\n`),
                          SLOW_COMMAND_MS);
  slow.unref();
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port, method, path: route,
      headers: { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(data) },
    }, response => {
      const chunks = [];
      response.on('data', chunk => chunks.push(chunk));
      response.on('end', () => {
        let answer;
        try {
          answer = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        } catch (error) {
          return reject(new Error(`WebDriver ${method} ${route}: HTTP ${response.statusCode}`));
        }
        const value = answer.value;
        if (value && value.error) reject(new Error(`WebDriver ${method} ${route}: ${value.error}: ${value.message}`));
        else resolve(value);
      });
    });
    request.on('error', reject);
    request.end(data);
  }).finally(() => clearTimeout(slow));
}

// Puppeteer's names of keys as WebDriver's key values.
const KEYS = {
  Enter: '\uE007', Escape: '\uE00C', Space: ' ', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Meta: '\uE03D', Tab: '\uE004', Backspace: '\uE003', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', F11: '\uE03B',
};
function keyValue(key) {
  if (KEYS[key]) return KEYS[key];
  if (/^Key[A-Z]$/.test(key)) return key.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(key)) return key.slice(5);
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver value for the key ${key}`);
}

// The script WebDriver runs for evaluate: the function applied to its
// arguments, its promise awaited, its value or its error's message handed back.
const asyncCall = source => `
  const done = arguments[arguments.length - 1];
  const args = Array.prototype.slice.call(arguments, 0, -1);
  Promise.resolve().then(() => (${source}).apply(null, args)).then(
    value => done({ value: value === undefined ? null : value }),
    error => done({ error: String(error && error.message || error) }));`;

// What a page of a browser that is a touch screen is told, by a script ahead
// of its own: it has touch points (WebKitWebDriver sets no touch screen up,
// and GTK has none under Xvfb). Its taps are the driver's touch actions.
function onTouchScreen() {
  Object.defineProperty(Navigator.prototype, 'maxTouchPoints', { get: () => 5, configurable: true });
}

// javaScript false: the pages run none of their own scripts (WebDriver's still
// run); touch: every page is on a touch screen. `answers` (engines.js,
// answering) holds every command to an answer in time, and says the browser
// stopped when one gets none.
async function launchWebKit({ env = {}, server = null, proxyPort = 0, width = 1400, height = 900,
                              javaScript = true, touch = false,
                              answers = { answered: promise => promise, stop: () => {} } } = {}) {
  let xvfb = null, driver = null, session = null, browser = null, blank = null;
  const call = (method, route, body) =>
    answers.answered(Promise.race([command(driver.port, method, route, body), browser.gone]));
  const stop = async () => {
    if (session) await call('DELETE', `/session/${session}`).catch(() => {});
    if (browser) browser.stop();
    if (driver) await driver.stop();
    if (xvfb) await xvfb.stop();
  };
  try {
    xvfb = await startXvfb();
    driver = await startDriver({
      ...process.env, ...env, HOME: process.env.HOME, DISPLAY: xvfb.display });
    browser = watchBrowser(driver.pid, driver.errors);
    const created = await within(
      explainedEnd(command(driver.port, 'POST', '/session', {
        capabilities: { alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: MINIBROWSER,
            args: ['--automation', ...(javaScript ? [] : ['--enable-javascript=false'])] },
          // Everything through the proxy, the loopback too (engines.js).
          ...(proxyPort ? { proxy: { proxyType: 'manual', httpProxy: `127.0.0.1:${proxyPort}`,
                                     sslProxy: `127.0.0.1:${proxyPort}` } }
                        : {}),
        } },
      }), browser.gone),
      STARTUP_MS, () => `MiniBrowser did not start: ${driver.errors()}`);
    session = created.sessionId;
    await call('POST', `/session/${session}/timeouts`, { script: 600000, pageLoad: STARTUP_MS });
    blank = await call('GET', `/session/${session}/window`);
  } catch (error) {
    await stop();
    throw error;
  }
  const base = `/session/${session}`;

  // Commands run one at a time, each in its page's window; those of no page
  // in the first window, which stays blank.
  let queue = Promise.resolve(), current = blank;
  const run = (handle, work) => {
    const next = queue.then(async () => {
      handle = handle || blank;
      if (handle && handle !== current) {
        await call('POST', `${base}/window`, { handle });
        current = handle;
      }
      return work(route => route ? `${base}${route}` : base);
    });
    queue = next.catch(() => {});
    return next;
  };

  async function newPage() {
    const { handle } = await run(null, at => call('POST', at('/window/new'), { type: 'window' }));
    const preludes = [];
    const send = (method, route, body) => run(handle, at => call(method, at(route), body));
    const page = {
      engine: 'webkit',
      // Scripts for every document of this page before its own: handed to
      // the harness's server, which puts them ahead of the page's scripts.
      async evaluateOnNewDocument(fn, ...args) {
        const source = `(${fn}).apply(null, ${JSON.stringify(args)});`;
        if (/<\/script/i.test(source)) throw new Error('a script before the page may not hold </script');
        preludes.push(source);
      },
      goto: url => run(handle, async at => {
        if (preludes.length) {
          if (!server || !url.startsWith(server.origin + '/'))
            throw new Error('scripts before the page need a page from the harness\'s server');
          server.documentScripts = preludes;
        }
        try {
          await call('POST', at('/url'), { url });
        } finally {
          if (server) server.documentScripts = [];
        }
      }),
      async evaluate(fn, ...args) {
        const answer = await send('POST', '/execute/async', { script: asyncCall(String(fn)), args });
        if (answer && 'error' in answer) throw new Error(answer.error);
        return answer.value;
      },
      async waitForFunction(fn, { timeout = 30000, polling = 50 } = {}, ...args) {
        const deadline = Date.now() + timeout;
        for (;;) {
          const value = await page.evaluate(fn, ...args);
          if (value) return value;
          if (Date.now() > deadline) throw new Error(`waiting for ${fn} timed out after ${timeout} ms`);
          await sleep(typeof polling === 'number' ? polling : 50);
        }
      },
      // The window sized so that its viewport is the one asked for.
      async setViewport(viewport) {
        const [addedWidth, addedHeight] =
          await page.evaluate(() => [outerWidth - innerWidth, outerHeight - innerHeight]);
        await send('POST', '/window/rect',
                   { width: viewport.width + addedWidth, height: viewport.height + addedHeight });
      },
      async addScriptTag({ content }) {
        await page.evaluate(source => {
          const script = document.createElement('script');
          script.textContent = source;
          document.head.appendChild(script);
        }, content);
      },
      // The viewport as a PNG, as WebDriver takes it.
      async screenshot({ encoding = 'binary' } = {}) {
        const base64 = await send('GET', '/screenshot');
        return encoding === 'base64' ? base64 : Buffer.from(base64, 'base64');
      },
      async tap(selector) {
        const found = await send('POST', '/element', { using: 'css selector', value: selector });
        await send('POST', '/actions', { actions: [{
          type: 'pointer', id: 'finger', parameters: { pointerType: 'touch' },
          actions: [{ type: 'pointerMove', origin: { [ELEMENT]: found[ELEMENT] }, x: 0, y: 0 },
                    { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
      },
      async click(selector) {
        const found = await send('POST', '/element', { using: 'css selector', value: selector });
        await send('POST', `/element/${found[ELEMENT]}/click`, {});
      },
      keyboard: {
        down: key => send('POST', '/actions', { actions: [
          { type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: keyValue(key) }] }] }),
        up: key => send('POST', '/actions', { actions: [
          { type: 'key', id: 'keys', actions: [{ type: 'keyUp', value: keyValue(key) }] }] }),
        press: key => send('POST', '/actions', { actions: [
          { type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: keyValue(key) },
                                               { type: 'keyUp', value: keyValue(key) }] }] }),
      },
      // What the document asked for: itself, then every resource it loaded.
      requestedUrls: () => page.evaluate(() =>
        [location.href, ...performance.getEntriesByType('resource').map(entry => entry.name)]),
      close: () => run(handle, async at => {
        await call('DELETE', at('/window'));
        current = null;
      }),
      stopped: answers.stop,
    };
    await send('POST', '/window/rect', { x: 0, y: 0, width, height });
    await page.setViewport({ width, height });  // the other engines' viewport
    if (touch) await page.evaluateOnNewDocument(onTouchScreen);
    return page;
  }

  return { newPage, close: stop };
}

module.exports = { launchWebKit, MINIBROWSER, DRIVER };
