// Links as they get shared: parameters that are not the page's own (utm_*,
// fbclid, t, any other name, V for v) are left alone, noted in the console,
// never refused and never read as one of the page's; the page's own (v, s,
// f, h) are read as the demo reads them, beside any others.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { useStage, CONSOLE_EVENTS } = require('./harness.js');

const stage = useStage({ sound: true });


// The page on `query`: what it made of it, and what it told the console (as
// it keeps it; where the browser reports the console, the same).
async function opened(query) {
  const page = await stage.browser.newPage();
  const heard = [];
  if (CONSOLE_EVENTS) page.on('console', message => heard.push(`${message.type()}: ${message.text()}`));
  await page.goto(`${stage.server.origin}/${query}`);
  await page.waitForFunction(() => window.demo8k624 && demo8k624.state !== 'loading');
  const read = await page.evaluate(() => ({
    state: demo8k624.state,
    messages: document.getElementById('messages').textContent,
    size: demo8k624.state === 'ready' ? `${wasm.web_width()}x${wasm.web_height()}` : null,
    rate: demo8k624.state === 'ready' ? wasm.web_rate() : null,
    fullScreen: demo8k624.state === 'ready' ? wasm.web_full_screen() === 1 : null,
    notes: demo8k624.notes,
  }));
  await page.close();
  if (CONSOLE_EVENTS) assert.deepStrictEqual(heard, read.notes, `${query}: the console against the page's notes`);
  return read;
}

test('parameters that are not the page\'s own are ignored and noted, its own still read', async () => {
  // [query, size, rate, full screen at start, the names noted as ignored]
  const CASES = [
    ['?utm_source=news&utm_medium=social&utm_campaign=x', '640x480', 44100, false,
     'utm_source, utm_medium, utm_campaign'],
    ['?v=2&t=30', '1280x720', 44100, false, 't'],
    ['?V=2', '640x480', 44100, false, 'V'],
    ['?fbclid=IwAR0dXkbfM7', '640x480', 44100, false, 'fbclid'],
    ['?f&fbclid=IwAR0dXkbfM7&S=8000', '640x480', 44100, true, 'fbclid, S'],
    ['?s=48000&vv=1&ff', '640x480', 48000, false, 'vv, ff'],
    ['?x=<b>bold</b>&v=0', '320x200', 44100, false, 'x'],
    ['?=0&v=1', '640x480', 44100, false, '=0'],
    ['?v=0&s=22050&f', '320x200', 22050, true, null],
  ];
  for (const [query, size, rate, fullScreen, ignored] of CASES) {
    const seen = await opened(query);
    assert.deepStrictEqual({ state: seen.state, messages: seen.messages, size: seen.size, rate: seen.rate,
                             fullScreen: seen.fullScreen },
                           { state: 'ready', messages: '', size, rate, fullScreen }, query);
    const noted = seen.notes.filter(note => note.includes('ignoring'));
    if (ignored === null) assert.deepStrictEqual(noted, [], query);
    else assert.deepStrictEqual(noted, [`info: 8k624: ignoring parameters that are not its own: ${ignored}`], query);
  }
});

test('beside other parameters, ?h lists the parameters and a refused value names what was typed',
     async () => {
  const help = await opened('?utm_source=news&h');
  assert.strictEqual(help.state, 'quit');
  assert.match(help.messages, /\?v=0\|1\|2.*\?s=RATE.*\?f.*\?h/s);
  const refused = await opened('?utm_source=news&v=3&t=30');
  assert.strictEqual(refused.state, 'refused');
  assert.strictEqual(refused.messages, "8k624: Invalid video option '?v=3'.\nSee ?h for the parameters.\n");
});
