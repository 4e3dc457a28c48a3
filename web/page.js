// The page's half of the platform layer, inline in the self-contained
// index.html: the module unpacked from the page and instantiated (once here,
// once in the audio worklet, which makes the sound itself), the demo's options
// from the query, the poster frame and the invitation, the show stepped on the
// sound's clock and presented into the canvas, the keys, taps and full screen,
// and window.demo8k624.frameAt for stills. The show itself is the library's,
// in the module; nothing of it is repeated here.

const OPTIONS_RUN = 0, OPTIONS_QUIT = 1;
const POSTER_MS = 33000, POSTER_FPS = 1;  // a still of the XOR plane and the sphere
const MAX_FPS = 1000;
const PAGE_OPTIONS = ['v', 's', 'f', 'h'];  // the demo's options a link may carry
const HELP = 'Query parameters: ?v=0|1|2 (320\u00d7200, 640\u00d7480, 1280\u00d7720), ' +
             '?s=RATE (output rate in Hz), ?f (full screen once started), ?h (this list).\n';
const SEE_HELP = 'See ?h for the parameters.\n';
// A whole number of device pixels per show pixel, unless that leaves more
// than a tenth of the room empty on a phone or tablet (a touch screen, dense,
// seen close, where the picture should fill it) or where a show pixel would
// be smaller than a CSS pixel anyway: there a fractional scale's uneven
// pixels cannot be seen, but an empty band can. Desktops keep crisp pixels.
const WHOLE_SCALE_FILL = 0.9;
// Sound that has not begun this long after the click never will (a context
// the browser does not run, or one that runs but is never asked for a
// sample): the show then plays silent on the page's clock.
const SOUND_START_GIVE_UP_MS = 3000;
const STOP_SUSPEND_MS = 500;  // the tail still in the device, played before suspending
// The tune starts this far after the context frame the page reads when it
// asks, not at once: the worklet's answer, saying at which frame it will
// start, then reaches the page before the first sample is heard even on a
// busy machine, and the first frame goes up on time. A request that reaches
// the worklet later starts the tune at once, and the answer says so.
const START_AHEAD_MS = 40;
// While a context's device starts, its first output timestamps run ahead of
// what is heard (in Chromium by about 35 ms, for its first 70 ms or so): the
// tune starts no earlier than this far into the context's own time, by when
// they tell the truth.
const EARLIEST_START_MS = 150;
const RENDER_BLOCK = 128;  // the samples a context renders at a time
const STAMP_AGE_LIMIT_SECONDS = 1;  // an output timestamp older (or newer) is on another clock
const ROUNDING_SECONDS = 1e-6;  // between times a browser computes in other units
const STAMPLESS_SECONDS = 1;  // rendered with no output timestamp: none will come
// The delay from the context's output to the speaker taken for a browser
// that reports none (WebKitGTK: an output latency of 0, and timestamps of
// what is rendered): what that browser shows on a desktop sound server of
// default settings, 70-80 ms measured. An output latency a browser does
// report is used instead.
const UNREPORTED_OUTPUT_LATENCY_SECONDS = 0.072;
// How often the latencies a context reports are read again: they settle over
// the first second or so, and each read is one more call into the browser's
// sound thread (see soundClock).
const LATENCY_READ_SECONDS = 0.25;
// A frame drawn in one animation callback is on screen from about the next:
// each is drawn for then, one frame interval (measured, within these bounds) on.
const FRAME_MS = { first: 1000 / 60, least: 4, most: 50 };

// What the page has told the console, as "type: text", and every error that
// nothing caught, in order: window.demo8k624.notes, for looking into a page
// where the browser's own tools are not at hand (a phone, a kiosk).
const notes = [];
function note(type, text) {
  notes.push(`${type}: ${text}`);
  console[type](text);
}
window.addEventListener('error', event => notes.push(`error: ${event.message}`));
window.addEventListener('unhandledrejection', event =>
  notes.push(`error: ${event.reason && event.reason.message || event.reason}`));

const page = {
  state: 'loading',  // loading, ready, playing, ended, refused, quit
  width: 0, height: 0,
  showEndMs: 0,      // the show's length, from its timeline
  context2d: null, image: null,
  touch: false,      // a touch screen: taps, and a button for full screen
  fullScreenAtStart: false,
  play: 0,           // which run this is, to tell the worklet's answers apart
  askedAt: 0,        // performance.now() at the click
  origin: null,      // performance.now() at show time 0, for a silent run
  shownMs: -1,       // the show time of the frame on screen (-1: none yet); never goes back
  frameMs: FRAME_MS.first, lastFrame: null,  // the interval between animation frames
  module: null,      // {module, bytes}: the compiled module and its bytes, for the worklet
  audio: null,       // {context, loaded, node, started, suspend}; null for a silent show
};
let wasm = null;     // the page's instance's exports
let markReady, markRefused;
const ready = new Promise((resolve, reject) => { markReady = resolve; markRefused = reject; });
ready.catch(() => {});

const element = id => document.getElementById(id);

function setState(state, invitation) {
  page.state = state;
  document.body.dataset.state = state;
  const invite = element('invite');
  invite.hidden = !invitation;
  invite.textContent = invitation || '';
}

function say(text) { element('messages').textContent += text.endsWith('\n') ? text : text + '\n'; }

// The imports the module asks for: its C library writes through fd_write (the
// demo's messages to stderr), copies large blocks through memcpy_big, and the
// heap is fixed. Also runs in the audio worklet, from its source text, so it
// refers to nothing outside itself. `write(fd, bytes)` takes the output.
function moduleImports(exports, write) {
  const memory = () => exports().memory.buffer;
  const fail = what => () => { throw new Error(what); };
  return {
    env: {
      emscripten_memcpy_big: (to, from, count) =>
        void new Uint8Array(memory()).copyWithin(to, from, from + count),
      emscripten_resize_heap: () => 0,
      setTempRet0: () => {},
      abort: fail('the show aborted'),
      __cxa_allocate_exception: fail('the show ran out of memory'),
      __cxa_throw: fail('the show ran out of memory'),
    },
    wasi_snapshot_preview1: {
      fd_write(fd, vectors, count, written) {
        const view = new DataView(memory());
        let total = 0;
        for (let i = 0; i < count; ++i) {
          const at = view.getUint32(vectors + 8 * i, true), length = view.getUint32(vectors + 8 * i + 4, true);
          write(fd, new Uint8Array(memory(), at, length));
          total += length;
        }
        view.setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => 70,  // ESPIPE: the streams are not files
    },
  };
}

// The page's output: whole lines, stdout to the console, stderr through
// `page.errors` (the page's messages, unless something else listens).
const pending = { 1: '', 2: '' };
let errorLine = say;
function writeOutput(fd, bytes) {
  pending[fd] = (pending[fd] || '') + new TextDecoder().decode(bytes);
  const lines = pending[fd].split('\n');
  pending[fd] = lines.pop();
  for (const line of lines) fd === 1 ? note('log', line) : errorLine(line + '\n');
}

// The module sits in the page gzipped in base64: unpacked, compiled once,
// instantiated for the page; the compiled module goes to the worklet too.
async function loadModule() {
  if (typeof WebAssembly !== 'object' || typeof DecompressionStream !== 'function')
    throw new Error('This browser is too old for the show: it needs WebAssembly and ' +
                    'DecompressionStream (any browser from 2023 on has both).');
  const packed = await fetch('data:application/gzip;base64,' + element('wasm').textContent.trim());
  const bytes = await new Response(packed.body.pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
  const module = await WebAssembly.compile(bytes);
  await instantiate(module);
  return { module, bytes };
}

// A fresh instance of the module for the page, as `wasm`.
async function instantiate(module) {
  const instance = await WebAssembly.instantiate(module, moduleImports(() => wasm, writeOutput));
  wasm = instance.exports;
  wasm.__wasm_call_ctors();
}

// Opens the show for the options read; false when it cannot (its message
// said). WebKitGTK 2.50 has, once in very many openings on a loaded machine,
// trapped in the opening ("Out of bounds memory access"), where the same
// module opens the same show every other time and in every other engine: the
// show is then opened once more, on a fresh instance given the same options.
async function openShow() {
  try {
    return wasm.web_open();
  } catch (error) {
    if (!(error instanceof WebAssembly.RuntimeError)) throw error;
    note('info', `8k624: the show's WebAssembly failed (${error.message}); opening it on a fresh instance`);
    await instantiate(page.module.module);
    readOptions(true);
    return wasm.web_open();
  }
}

// The page's own parameters from the query, each one argument of the demo's
// command line in order (?v=2 is -v2, ?f is -f, ?s=48000 is -s48000), with
// the text typed for it; every other parameter (a shared link's utm_source,
// fbclid, t, or a V for v) is the business of whoever added it, and left alone.
function queryArguments() {
  const decode = text => {
    try { return decodeURIComponent(text.replace(/\+/g, ' ')); } catch (error) { return text; }
  };
  const own = [], others = [];
  for (const piece of location.search.slice(1).split('&')) {
    if (!piece) continue;
    const at = piece.indexOf('=');
    const name = decode(at < 0 ? piece : piece.slice(0, at));
    const value = at < 0 ? '' : decode(piece.slice(at + 1));
    if (!PAGE_OPTIONS.includes(name)) {
      others.push(name || piece);
      continue;
    }
    own.push({ argument: ('-' + name + value).split('\0')[0],  // as a C string holds it
               typed: '?' + name + (at < 0 ? '' : '=' + value) });
  }
  if (others.length)
    note('info', `8k624: ignoring parameters that are not its own: ${others.join(', ')}`);
  return own;
}

// Reads the arguments with the demo's own rules; its messages name what was
// typed (?v=3, not -v3), unless `quiet` (they were said already). Returns the
// OptionAction.
function readOptions(quiet = false) {
  const own = queryArguments();
  const encoded = ['8k624', ...own.map(one => one.argument)]
      .map(arg => new TextEncoder().encode(arg + '\0'));
  const buffer = wasm.web_argument_buffer(encoded.reduce((sum, bytes) => sum + bytes.length, 0));
  encoded.reduce((at, bytes) => (new Uint8Array(wasm.memory.buffer).set(bytes, at), at + bytes.length),
                 buffer);
  const lines = [];
  errorLine = line => lines.push(line);
  const action = wasm.web_read_options(encoded.length);
  errorLine = say;
  if (quiet) return action;
  for (const line of lines)
    say(own.reduce((text, one) => text.split(`'${one.argument}'`).join(`'${one.typed}'`), line));
  return action;
}

function refuse(state) {
  element('stage').hidden = true;
  setState(state);
  markRefused(new Error(element('messages').textContent.trim()));
}

async function boot() {
  try {
    page.module = await loadModule();
  } catch (error) {
    say(error.message);
    return refuse('refused');
  }
  const action = readOptions();
  if (action === OPTIONS_QUIT) return say(HELP), refuse('quit');
  if (action !== OPTIONS_RUN) return say(SEE_HELP), refuse('refused');
  if (!openAudio(wasm.web_rate()) || !(await openShow())) return refuse('refused');
  page.width = wasm.web_width();
  page.height = wasm.web_height();
  page.showEndMs = wasm.web_show_end_ms();
  page.fullScreenAtStart = wasm.web_full_screen() !== 0;
  page.touch = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
  const canvas = element('screen');
  canvas.width = page.width;
  canvas.height = page.height;
  // A canvas kept in memory: every frame is a whole new picture put from
  // memory, which WebKitGTK's accelerated canvas took 1.1 ms to upload at
  // 1280 x 720 against 0.13 ms for this; the others take the same either way.
  page.context2d = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  page.image = new ImageData(
      new Uint8ClampedArray(wasm.memory.buffer, wasm.web_rgba(), page.width * page.height * 4),
      page.width, page.height);
  document.body.style.background = '#' + wasm.web_palette_hex(0).toString(16).padStart(6, '0');
  fit();
  addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', onFullScreenChange);
  document.addEventListener('keydown', onKey);
  element('stage').addEventListener('click', () => start());
  const whole = element('whole');
  whole.hidden = !(page.touch && element('stage').requestFullscreen);
  whole.addEventListener('click', event => {
    event.stopPropagation();
    if (page.state === 'playing') toggleFullScreen();
    else start(true);
  });
  drawStill(POSTER_MS * 1000, POSTER_FPS);
  performance.mark('8k624-poster');
  setState('ready', invitation('start'));
  markReady();
}

const invitation = what => (page.touch ? 'Tap to ' : 'Click or press a key to ') + what;

// The canvas placed and sized in whole device pixels, so the browser maps
// every show pixel to the same number of them: the largest whole number that
// fits (see WHOLE_SCALE_FILL for when a fraction is taken instead), or the
// largest fraction when not even one does; never smoothed. The placing is a
// transform of the canvas laid out at its own size: a transform is exact,
// where a layout size of (device pixels / ratio) CSS px would be rounded to
// the layout's units and spread by the browser over a device pixel more.
function fit() {
  const ratio = devicePixelRatio || 1;
  const roomWidth = Math.floor(innerWidth * ratio), roomHeight = Math.floor(innerHeight * ratio);
  const room = Math.min(roomWidth / page.width, roomHeight / page.height);
  const whole = Math.floor(room);
  const fill = page.touch || room < ratio;
  const scale = whole >= 1 && (whole >= WHOLE_SCALE_FILL * room || !fill) ? whole : room;
  const left = Math.floor((roomWidth - page.width * scale) / 2);
  const top = Math.floor((roomHeight - page.height * scale) / 2);
  const style = element('screen').style;
  style.width = page.width + 'px';
  style.height = page.height + 'px';
  style.transformOrigin = '0 0';
  style.transform = `translate(${left / ratio}px, ${top / ratio}px) scale(${scale / ratio})`;
}

function present() { page.context2d.putImageData(page.image, 0, 0); }

function drawStill(micros, fps) {
  if (page.state === 'playing') finish(false);
  const failed = wasm.web_frame_at(micros, fps) < 0;
  present();
  if (failed) throw new Error(element('messages').textContent.trim());
}

// A click, a tap or a key: the sound is asked for first, within the gesture
// (some browsers allow it nowhere else, and not once full screen is asked
// for), then full screen; the picture waits for the sound's first sample.
function start(fullScreen = false) {
  if (page.state !== 'ready' && page.state !== 'ended') return;
  const audio = page.audio;
  if (audio) audio.context.resume().catch(() => {});
  if ((fullScreen || page.fullScreenAtStart) && !document.fullscreenElement) toggleFullScreen();
  wasm.web_reset();
  setState('playing');
  page.play += 1;
  page.askedAt = performance.now();
  page.shownMs = -1;
  page.lastFrame = null;
  page.origin = audio ? null : page.askedAt;
  if (audio) playAudio(page.play);
  requestAnimationFrame(frame);
}

function frame(time) {
  if (page.state !== 'playing') return;
  if (page.lastFrame !== null) {
    const interval = time - page.lastFrame;
    if (interval >= FRAME_MS.least && interval <= FRAME_MS.most) page.frameMs += (interval - page.frameMs) / 8;
  }
  page.lastFrame = time;
  const now = showTime();
  // The run's first frame goes up half an interval early: it is then seen
  // within half a frame of the first sample heard, either side, where
  // waiting for its own time would have it up to a whole frame late.
  const lead = page.shownMs < 0 ? page.frameMs * 1.5 : page.frameMs;
  if (now !== null && now + lead >= 0) {
    page.shownMs = Math.max(page.shownMs, 0, Math.floor(now + page.frameMs));
    const result = wasm.web_frame(page.shownMs);
    present();
    if (result !== 0) return finish(true, page.shownMs >= page.showEndMs);
  }
  requestAnimationFrame(frame);
}

// Where the show is now, in ms: for a run with sound, the time of the sample
// being heard (null while the sound's clock is not known yet); frames follow
// it, and are dropped rather than time when the page falls behind.
function showTime() {
  const audio = page.audio;
  if (page.origin !== null) return performance.now() - page.origin;
  if (audio.started === null) {
    if (performance.now() - page.askedAt > SOUND_START_GIVE_UP_MS) goSilent('the browser did not start it.');
    return null;
  }
  const rate = audio.context.sampleRate;
  // Nothing to show before the tune is being rendered; and Firefox, asked
  // for its output clock while its worklet is still silent on a context just
  // started, has now and then left the page's thread waiting for good.
  if (audio.context.currentTime * rate < audio.started) return null;
  const clock = soundClock(audio, audio.started / rate);
  return clock === null ? null : (clock * rate - audio.started) * 1000 / rate;
}

// The run goes on silent from here, on the page's clock, saying why; the
// worklet is told to stay silent, so that a sound starting late cannot play
// out of step.
function goSilent(why) {
  say(`No sound: ${why}`);
  if (page.state !== 'playing' || page.origin !== null) return;
  page.origin = performance.now();
  if (page.audio.node) page.audio.node.port.postMessage({ play: 0 });
}

// The context's time of the sample reaching the speakers now, in seconds, or
// null while it cannot be told yet: its output timestamp carried forward to
// this moment where the browser gives one, otherwise its time less the
// latencies it reports. Never past the context's own time, which a stale
// timestamp carried forward could be. `startedAt`: the run's first sample.
//
// A stamp within a block of the context's own time is of what is being
// rendered, not heard (Firefox, and WebKit, whose stamps are also on a clock
// of their own): the latencies come off the context's time instead, and that
// context is asked for no stamp again. Firefox, asked for its stamp and its
// latencies on every frame, has now and then left the page's thread waiting
// for good: the page calls into its sound thread as seldom as it can.
function soundClock(audio, startedAt) {
  const context = audio.context;
  const latest = context.currentTime;
  const lessLatencies = () => latest - reportedLatency(audio, latest);
  if (audio.renderedStamps || !context.getOutputTimestamp) return lessLatencies();
  const stamp = context.getOutputTimestamp();
  if (!(stamp.contextTime > 0 && stamp.performanceTime > 0)) {
    // None yet: the device is starting, or, after a second rendered without
    // one, the browser gives none at all.
    return latest - startedAt < STAMPLESS_SECONDS ? null : lessLatencies();
  }
  if (latest - stamp.contextTime <= RENDER_BLOCK / context.sampleRate + ROUNDING_SECONDS) {
    audio.renderedStamps = true;
    return lessLatencies();
  }
  // Otherwise carried forward from when it was taken.
  const age = (performance.now() - stamp.performanceTime) / 1000;
  const carried = stamp.contextTime + (Math.abs(age) < STAMP_AGE_LIMIT_SECONDS ? age : 0);
  return Math.min(latest, carried);
}

// The context's output and base latencies, in seconds, as last read, at most
// LATENCY_READ_SECONDS of its time ago (`latest`: its time now).
function reportedLatency(audio, latest) {
  if (!(latest - audio.latencyReadAt < LATENCY_READ_SECONDS)) {
    const context = audio.context;
    audio.latency = (context.outputLatency || UNREPORTED_OUTPUT_LATENCY_SECONDS) + (context.baseLatency || 0);
    audio.latencyReadAt = latest;
  }
  return audio.latency;
}

// The end of a run: the last frame stays, the sound stops (at the show's own
// end, once the tune has played out), full screen is left.
function finish(leaveFullScreen, atShowEnd = false) {
  stopAudio(atShowEnd);
  setState('ended', invitation('watch again'));
  if (leaveFullScreen && document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

function toggleFullScreen() {
  const stage = element('stage');
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
}

function onFullScreenChange() {
  element('whole').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  fit();
}

// The demo's keys while the show runs; before and after it, a key that types
// something (or Enter) starts it. Only keys acted on are kept from the browser.
function onKey(event) {
  if (event.repeat) return;
  if (page.state === 'playing') {
    if (event.key === 'Escape') wasm.web_quit();
    else if (event.key === 'f' || event.key === 'F' || (event.key === 'Enter' && event.altKey))
      toggleFullScreen();
    else return;
  } else if ((event.key.length === 1 || event.key === 'Enter') &&
             !event.ctrlKey && !event.metaKey && !event.altKey) {
    start();
  } else {
    return;
  }
  event.preventDefault();
}

// The sound: the worklet runs its own instance of the module and calls the
// library's audio_callback for every block the browser asks of it, in the
// audio rendering thread, so nothing on the page's thread can starve it. It
// tells the page the context frame of each run's first sample; the picture
// takes its time from there. The context runs at exactly the asked rate (the
// browser resamples to its device), or the page refuses the rate.
function openAudio(rate) {
  if (typeof AudioContext !== 'function') {
    say('No sound: this browser has no Web Audio.');
    return true;
  }
  let context;
  try {
    context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
  } catch (error) {
    say(`This browser can't play sound at ${rate} Hz; choose another rate with ?s=RATE.`);
    return false;
  }
  if (context.sampleRate !== rate) {
    context.close();
    say(`This browser plays ${context.sampleRate} Hz, not ${rate} Hz; choose another rate with ?s=RATE.`);
    return false;
  }
  if (!context.audioWorklet) {
    context.close();
    say('No sound: the browser offers audio worklets only to pages from https, localhost or disk.');
    return true;
  }
  // A data: URL, which a page from disk may load too (its blob: URLs it may not).
  const source = `(${playerWorklet})(${moduleImports})`;
  const loaded = context.audioWorklet.addModule(
      'data:text/javascript;charset=utf-8,' + encodeURIComponent(source));
  page.audio = { context, loaded, node: null, started: null, suspend: 0, renderedStamps: false,
                 latency: 0, latencyReadAt: -Infinity };
  return true;
}

// The run's sound, asked of the worklet to start at a frame a little ahead;
// the picture waits for its answer.
function playAudio(play) {
  const audio = page.audio;
  audio.started = null;
  audio.latencyReadAt = -Infinity;
  clearTimeout(audio.suspend);
  audio.loaded.then(() => {
    if (page.play !== play || page.state !== 'playing' || page.origin !== null) return;
    if (!audio.node) audio.node = playerNode(audio.context);
    const { currentTime, sampleRate } = audio.context;
    const at = Math.round(Math.max(currentTime * 1000 + START_AHEAD_MS, EARLIEST_START_MS) *
                          sampleRate / 1000);
    audio.node.port.postMessage({ play, at });
  }).catch(error => goSilent(error.message));
}

// The worklet's node, its instance made from the module the page compiled
// (or from its bytes, for a browser that cannot pass compiled modules on).
function playerNode(context) {
  const options = rate => ({ numberOfInputs: 0, outputChannelCount: [1],
                             processorOptions: { module: rate, rate: context.sampleRate } });
  let node;
  try {
    node = new AudioWorkletNode(context, 'player', options(page.module.module));
  } catch (error) {
    node = new AudioWorkletNode(context, 'player', options(page.module.bytes));
  }
  node.port.onmessage = event => {
    if (event.data && event.data.play === page.play) page.audio.started = event.data.started;
  };
  node.onprocessorerror = () => goSilent('the sound could not be made in this browser.');
  node.connect(context.destination);
  return node;
}

// The worklet falls silent, and once what it played last has been heard the
// context is suspended, to be resumed by the next click. At the show's end it
// plays on instead: the picture runs up to a frame ahead of the sound, so the
// tune's last samples may not have been handed over yet; after them it hands
// over silence.
function stopAudio(atShowEnd = false) {
  const audio = page.audio;
  if (!audio || !audio.node) return;
  if (!atShowEnd) audio.node.port.postMessage({ play: 0 });
  audio.suspend = setTimeout(() => audio.context.suspend().catch(() => {}), STOP_SUSPEND_MS);
}

// Runs in the audio worklet's own scope, from its source text, with the same
// imports as the page's instance (their output dropped).
function playerWorklet(moduleImports) {
  registerProcessor('player', class extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { module, rate } = options.processorOptions;
      let exports = null;
      const compiled = module instanceof WebAssembly.Module ? module : new WebAssembly.Module(module);
      exports = new WebAssembly.Instance(compiled, moduleImports(() => exports, () => {})).exports;
      exports.__wasm_call_ctors();
      if (!exports.web_open_sound(rate)) throw new Error('no sound');
      this.wasm = exports;
      this.play = 0;        // the run playing; 0 while silent
      this.at = 0;          // the context frame its tune starts at
      this.announce = false;
      this.port.onmessage = event => {
        this.play = event.data.play;
        this.at = event.data.at || 0;
        this.announce = this.play !== 0;
        if (this.play) exports.web_reset();
      };
    }
    // Silent up to the frame asked for, or up to this block if the request
    // came later; the page is told at once which frame that is.
    process(inputs, outputs) {
      const out = outputs[0][0];
      if (!this.play) return true;  // the outputs come silent
      if (this.announce) {
        this.announce = false;
        this.at = Math.max(this.at, currentFrame);
        this.port.postMessage({ play: this.play, started: this.at });
      }
      const from = Math.max(0, Math.min(out.length, this.at - currentFrame));
      if (from === out.length) return true;
      const count = out.length - from;
      const samples = new Int16Array(this.wasm.memory.buffer, this.wasm.web_audio(count), count);
      for (let i = 0; i < count; ++i) out[from + i] = samples[i] / 32768;
      return true;
    }
  });
}

// The frame the capture writes for --fps fps --still ms/1000: stepped from the
// start of the show, whatever ran before. Resolves once the canvas holds it.
window.demo8k624 = {
  get state() { return page.state; },
  get notes() { return notes.slice(); },
  // The sound as the page sees it, for looking into a run that is silent or
  // out of step: null for a silent show.
  get sound() {
    const audio = page.audio;
    if (!audio) return null;
    const { state, sampleRate, currentTime, baseLatency, outputLatency } = audio.context;
    return { state, sampleRate, currentTime, baseLatency, outputLatency, started: audio.started,
             node: audio.node !== null };
  },
  frameAt(ms, fps) {
    return ready.then(() => {
      if (!(ms >= 0 && ms <= page.showEndMs)) throw new RangeError(`ms must be 0 to ${page.showEndMs}`);
      if (!Number.isInteger(fps) || fps < 1 || fps > MAX_FPS)
        throw new RangeError(`fps must be a whole number from 1 to ${MAX_FPS}`);
      drawStill(Math.round(ms * 1000), fps);
      if (page.state !== 'ready') setState('ready', invitation('start'));
    });
  },
};

boot();
