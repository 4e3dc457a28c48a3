// The three browser engines the page is tested in, behind one small
// interface, so that every test file runs unchanged in each: Debian's
// Chromium (puppeteer-core over its own protocol) and Firefox ESR
// (puppeteer-core over WebDriver BiDi), both headless, and WebKitGTK's
// MiniBrowser (WebDriver, see webkit.js). WEB_ENGINE chooses one.
//
// launchBrowser(options) gives { engine, newPage(), close() }; a page has
//   goto(url), evaluate(fn, ...args), waitForFunction(fn, { timeout, polling }, ...args),
//   click(selector), keyboard.{down, up, press}(key), evaluateOnNewDocument(fn, ...args),
//   setViewport({ width, height }), requestedUrls(), addScriptTag({ content }),
//   screenshot({ encoding }), tap(selector), close().
// Chromium's and Firefox's pages offer the rest of puppeteer's page too;
// WebDriver gives WebKit no more (no console events, no device-pixel ratio).
// Every browser gets a fresh profile and a proxy on the loopback that refuses
// every connection out, so that nothing it asks for leaves the machine; the
// loopback itself is reached directly or through the proxy.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { within } = require('./children.js');

const ENGINE = process.env.WEB_ENGINE || 'chromium';
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';
const STARTUP_MS = 120000;
const WIDTH = 1400, HEIGHT = 900;
const WEBKIT_STARTS = 5;  // after pauses of 1, 2, 4 and 8 s
const CLOSE_MS = 20000;
// The longest a page's script or click may take before the page counts as no
// longer answering (the longest the tests ask for, a still thousands of
// frames into the show on a loaded machine, takes well under a minute).
const ANSWER_MS = 120000;

// The proxy every browser is given, on the loopback: what a browser asks of
// the loopback itself it passes there (WebKit sends everything through it:
// its driver's list of hosts to reach directly now and then crashes the
// MiniBrowser as it starts, reading past the list's end); anything else it
// refuses at once, keeping its request line in `asked` (what the browser
// wanted from outside).
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);
async function refusingProxy() {
  const asked = [];
  const refuse = (request, socket) => {
    asked.push(`${request.method} ${request.url} HTTP/${request.httpVersion}`);
    socket.destroy();
  };
  const server = http.createServer((request, response) => {
    let target = null;
    try {
      target = new URL(request.url);
    } catch { /* not a proxy's request */ }
    if (!target || target.protocol !== 'http:' || !LOOPBACK.has(target.hostname))
      return refuse(request, request.socket);
    const headers = { ...request.headers };
    delete headers['proxy-connection'];
    const forwarded = http.request({ host: target.hostname.replace(/^\[|\]$/g, ''), port: target.port || 80,
                                     method: request.method, path: target.pathname + target.search, headers },
                                   answer => {
                                     response.writeHead(answer.statusCode, answer.headers);
                                     answer.pipe(response);
                                   });
    forwarded.on('error', () => request.socket.destroy());
    request.pipe(forwarded);
  });
  server.on('connect', refuse);
  server.on('clientError', (error, socket) => socket.destroy());
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, asked, close: () => new Promise(resolve => {
    server.close(resolve);
    server.closeAllConnections();
  }) };
}

// A browser whose page once gave no answer is taken to have stopped for good:
// every script, click or (in WebKit) WebDriver command in it still waiting
// fails then, and every later one at once, so that a file in a stopped
// browser ends soon (run_file.js then runs it again). `answered(promise, ms)`
// holds a call to that (a wait, with its own timeout, is given ms =
// Infinity); `stop()` says the browser stopped.
function answering() {
  let stopped = false;
  const waiting = new Set();
  const noAnswer = () => new Error(`the page: no answer${stopped ? ' (it stopped answering earlier)' : ''}`);
  const stop = () => {
    const error = noAnswer();
    stopped = true;
    for (const reject of waiting) reject(error);
    waiting.clear();
  };
  const answered = (promise, ms = ANSWER_MS) => {
    if (stopped) {
      promise.catch(() => {});
      return Promise.reject(noAnswer());
    }
    let timer, reject;
    const late = new Promise((_, fail) => {
      reject = fail;
      if (ms !== Infinity) timer = setTimeout(stop, ms);
    });
    waiting.add(reject);
    return Promise.race([promise, late]).finally(() => {
      clearTimeout(timer);
      waiting.delete(reject);
    });
  };
  return { answered, stop };
}

// A puppeteer page with the shared interface; the URLs it asked for are
// recorded from its creation on.
function puppeteerPage(engine, page, { answered, stop }) {
  const urls = [];
  const key = name => name === 'Space' ? ' ' : name;  // a name WebDriver BiDi lacks
  page.on('request', request => urls.push(request.url()));
  const shared = {
    engine,
    goto: url => page.goto(url),
    evaluate: (fn, ...args) => answered(page.evaluate(fn, ...args)),
    waitForFunction: (fn, options = {}, ...args) => answered(page.waitForFunction(fn, options, ...args), Infinity),
    click: selector => answered(page.click(selector)),
    keyboard: {
      down: name => answered(page.keyboard.down(key(name))),
      up: name => answered(page.keyboard.up(key(name))),
      press: name => answered(page.keyboard.press(key(name))),
    },
    evaluateOnNewDocument: (fn, ...args) => page.evaluateOnNewDocument(fn, ...args),
    setViewport: viewport => page.setViewport(viewport),
    requestedUrls: async () => [...urls],
    close: () => page.close(),
    stopped: stop,
  };
  // Beyond it, puppeteer's own page (what only Chromium and Firefox offer).
  return new Proxy(shared, {
    get: (target, name) => name in target ? target[name]
      : typeof page[name] === 'function' ? page[name].bind(page) : page[name],
  });
}

// What Firefox's pages are told on a browser that is a touch screen: a
// coarse pointer and touch points. Its driver cannot say so page by page, as
// Chromium's does from the viewport.
const FIREFOX_TOUCHSCREEN = {
  'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1,  // coarse, no hover
  'dom.maxtouchpoints.testing.value': 5,
};

async function launchPuppeteer(engine, { sound, env, listen, javaScript, touch }, proxy) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `8k624-${engine}-`));
  const options = {
    headless: true, userDataDir: profile, timeout: STARTUP_MS, protocolTimeout: 600000,
    defaultViewport: { width: WIDTH, height: HEIGHT },
    executablePath: path.join(__dirname, 'guarded_browser.sh'),
    env: { ...process.env, ...env, GUARDED_BROWSER: engine === 'chromium' ? CHROMIUM : FIREFOX },
  };
  if (engine === 'chromium') {
    options.args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                    '--no-first-run', `--window-size=${WIDTH},${HEIGHT}`,
                    `--proxy-server=http://127.0.0.1:${proxy.port}`];
    if (process.getuid && process.getuid() === 0) options.args.push('--no-sandbox');
    if (sound) options.args.push('--autoplay-policy=no-user-gesture-required');
    // Heard only when the test gives the browser somewhere to play to.
    if (listen || Object.keys(env).length) options.ignoreDefaultArgs = ['--mute-audio'];
  } else {
    options.browser = 'firefox';
    options.args = [`--width=${WIDTH}`, `--height=${HEIGHT}`];
    options.extraPrefsFirefox = {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': proxy.port,
      'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': proxy.port,
      'network.proxy.no_proxies_on': '',
      'network.proxy.allow_hijacking_localhost': false,
      ...(sound ? { 'media.autoplay.default': 0, 'media.autoplay.block-webaudio': false } : {}),
      ...(javaScript ? {} : { 'javascript.enabled': false }),
      ...(touch ? FIREFOX_TOUCHSCREEN : {}),
    };
  }
  const browser = await require('puppeteer-core').launch(options);
  const answers = answering();
  return {
    newPage: async () => {
      const page = await answers.answered(browser.newPage());
      if (!javaScript && engine === 'chromium') await page.setJavaScriptEnabled(false);
      return puppeteerPage(engine, page, answers);
    },
    // A browser that does not answer is ended by its pid.
    close: async () => {
      await within(browser.close(), CLOSE_MS, () => 'no answer').catch(() => {
        const started = browser.process();
        if (started && started.exitCode === null) started.kill('SIGKILL');
      });
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Where each engine is installed, and from which Debian package.
const INSTALLS = {
  chromium: [[CHROMIUM, 'chromium']],
  firefox: [[FIREFOX, 'firefox-esr']],
  webkit: [[require('./webkit.js').DRIVER, 'webkit2gtk-driver'],
           [require('./webkit.js').MINIBROWSER, 'libwebkit2gtk-4.1-0'], ['/usr/bin/Xvfb', 'xvfb']],
};

// options: sound (the page may play without a gesture first), env (added to
// the browser's environment, e.g. a private sound server to play to; given
// one, or `listen`, the browser is not muted), server (the harness's, for scripts that
// must run before the page's own in engines that cannot add them), javaScript
// (false: pages run none of their own scripts; the test's evaluate still runs),
// touch (pages may be given a touch screen's viewport: in Firefox every page
// of the browser is then on a touch screen), density (in an engine whose
// device-pixel ratio is the browser's, DENSITY_PER_BROWSER, the whole number
// its pages have; elsewhere a page's viewport sets its own).
async function launchBrowser({ sound = false, env = {}, server = null, listen = false, javaScript = true,
                               touch = false, density = 1, engine = ENGINE } = {}) {
  if (!INSTALLS[engine]) throw new Error(`unknown WEB_ENGINE ${engine}: chromium, firefox or webkit`);
  const proxy = await refusingProxy();
  let browser;
  try {
    if (touch && CANNOT.touch) throw new Error(CANNOT.touch);
    if (engine !== 'webkit') {
      browser = await launchPuppeteer(engine, { sound, env, listen, javaScript, touch }, proxy);
    } else {
      // Should the MiniBrowser end as it starts (it did, several times in a
      // row on a loaded machine, while its driver was given hosts to reach
      // directly), the start is tried again after a pause that grows before
      // it counts as a failure.
      for (let attempt = 1; !browser; ++attempt) {
        try {
          const scaled = density === 1 ? env : { ...env, GDK_SCALE: String(density) };
          browser = await require('./webkit.js').launchWebKit({ env: scaled, server, proxyPort: proxy.port,
                                                                 javaScript, touch, width: WIDTH, height: HEIGHT,
                                                                 answers: answering() });
        } catch (error) {
          if (attempt === WEBKIT_STARTS || !/MiniBrowser ended/.test(error.message)) throw error;
          process.stderr.write(`# start ${attempt} of the MiniBrowser failed: ${error.message}\n`);
          await new Promise(resolve => setTimeout(resolve, 1000 * 2 ** (attempt - 1)));
        }
      }
    }
  } catch (error) {
    await proxy.close();
    throw error;
  }
  const launched = {
    engine,
    newPage: async () => explained(await browser.newPage()),
    refused: proxy.asked,
    close: async () => {
      await browser.close();
      await proxy.close();
    },
  };
  launched.browser = launched;  // for `const { browser, close } = await launchBrowser()`
  return launched;
}

// A page whose waits, when they time out, say where the page was: its state,
// its notes and its sound as it saw them (what a failure in a loaded run
// leaves to go on).
const EXPLAIN_MS = 5000;
function explained(page) {
  const wait = page.waitForFunction;
  page.waitForFunction = async (...args) => {
    try {
      return await wait(...args);
    } catch (error) {
      let timer;
      const seen = page.evaluate(() => window.demo8k624 ? JSON.stringify(
          { state: demo8k624.state, notes: demo8k624.notes, sound: demo8k624.sound }) : 'no page yet');
      const late = new Promise(resolve => { timer = setTimeout(resolve, EXPLAIN_MS, 'no answer'); });
      const told = await Promise.race([seen, late]).catch(reason => `no answer: ${reason.message}`);
      clearTimeout(timer);
      if (told === 'no answer' && page.stopped) page.stopped();
      error.message += `; the page: ${told}`;
      throw error;
    }
  };
  return page;
}

// Whether the engine's pages report the console ('console' and 'pageerror'
// events): WebDriver tells WebKit's nothing of it.
const CONSOLE_EVENTS = ENGINE !== 'webkit';

// What an engine's driver cannot set up for a page, with why; a test case
// needing it is skipped there with the reason.
const CANNOT = {
  chromium: {},
  firefox: {},
  webkit: {
    fractionalDensity: 'WebKitGTK\'s device-pixel ratio is its window\'s scale, a whole number',
  },
}[ENGINE] || {};

// Whether a page's device-pixel ratio is its browser's (WebKitGTK: GTK's
// window scale, set as the browser starts), not its viewport's.
const DENSITY_PER_BROWSER = ENGINE === 'webkit';

module.exports = { ENGINE, INSTALLS, CONSOLE_EVENTS, CANNOT, DENSITY_PER_BROWSER, launchBrowser };
