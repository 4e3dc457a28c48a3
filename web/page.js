// The page's half of the platform layer, bundled ahead of Emscripten's loader
// in 8k624.js: the demo's options from the query, the poster frame and the
// invitation, the show stepped by the browser's animation callback and
// presented into the canvas, its sound through an AudioWorklet, the keys, full
// screen, and window.demo8k624.frameAt for stills. The show itself is the
// library's, in 8k624.wasm; nothing of it is repeated here.

const OPTIONS_RUN = 0, OPTIONS_QUIT = 1;
const POSTER_MS = 33000, POSTER_FPS = 1;  // a still of the XOR plane and the sphere
const QUEUED_CHUNKS = 3;                 // sound handed ahead of the worklet
const MAX_FPS = 1000;
const HELP = 'Query parameters: ?v=0|1|2 (320\u00d7200, 640\u00d7480, 1280\u00d7720), ' +
             '?s=RATE (output rate in Hz), ?f (full screen after the click).\n';

const page = {
  state: 'loading',  // loading, ready, playing, ended, refused, quit
  width: 0, height: 0,
  showEndMs: 0,      // the show's length, from its timeline
  context2d: null, image: null,
  fullScreenAtStart: false,
  origin: 0,         // performance.now() when the show started
  audio: null,       // {context, loaded, node}; null for a silent show
};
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

Module.print = text => console.log(text);
Module.printErr = say;
Module.onRuntimeInitialized = boot;

// Every query parameter is one argument of the demo's command line, in order:
// ?v=2 is -v2, ?f is -f, ?s=48000 is -s48000; the demo's rules do the rest.
function readOptions() {
  const args = ['8k624'];
  // (No destructuring: Emscripten's JavaScript minifier garbles it in for-of.)
  for (const pair of new URLSearchParams(location.search))
    args.push(('-' + pair[0] + pair[1]).split('\0')[0]);  // as a C string holds it
  const encoded = args.map(arg => new TextEncoder().encode(arg + '\0'));
  const buffer = _web_argument_buffer(encoded.reduce((sum, bytes) => sum + bytes.length, 0));
  encoded.reduce((at, bytes) => (HEAPU8.set(bytes, at), at + bytes.length), buffer);
  return _web_read_options(args.length);
}

function refuse(state) {
  element('stage').hidden = true;
  setState(state);
  markRefused(new Error(element('messages').textContent.trim()));
}

function boot() {
  const action = readOptions();
  if (action === OPTIONS_QUIT) return say(HELP), refuse('quit');
  if (action !== OPTIONS_RUN || !openAudio(_web_rate()) || !_web_open()) return refuse('refused');
  page.width = _web_width();
  page.showEndMs = _web_show_end_ms();
  page.height = _web_height();
  page.fullScreenAtStart = _web_full_screen() !== 0;
  const canvas = element('screen');
  canvas.width = page.width;
  canvas.height = page.height;
  page.context2d = canvas.getContext('2d', { alpha: false });
  page.image = new ImageData(
      new Uint8ClampedArray(HEAPU8.buffer, _web_rgba(), page.width * page.height * 4),
      page.width, page.height);
  document.body.style.background = '#' + _web_palette_hex(0).toString(16).padStart(6, '0');
  fit();
  addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('keydown', onKey);
  element('stage').addEventListener('click', () => start());
  drawStill(POSTER_MS * 1000, POSTER_FPS);
  performance.mark('8k624-poster');
  setState('ready', 'Click or press a key to start');
  markReady();
}

// The largest whole number of device pixels per show pixel that fits the
// window, or the largest fraction when not even one does; never smoothed.
function fit() {
  const ratio = devicePixelRatio || 1;
  const room = Math.min(innerWidth * ratio / page.width, innerHeight * ratio / page.height);
  const scale = room >= 1 ? Math.floor(room) : room;
  const canvas = element('screen');
  canvas.style.width = page.width * scale / ratio + 'px';
  canvas.style.height = page.height * scale / ratio + 'px';
}

function present() { page.context2d.putImageData(page.image, 0, 0); }

function drawStill(micros, fps) {
  if (page.state === 'playing') finish(false);
  const failed = _web_frame_at(micros, fps) < 0;
  present();
  if (failed) throw new Error(element('messages').textContent.trim());
}

function start() {
  if (page.state !== 'ready' && page.state !== 'ended') return;
  _web_reset();
  setState('playing');
  if (page.fullScreenAtStart && !document.fullscreenElement) toggleFullScreen();
  // Picture and sound start together, once the sound can play.
  startAudio().then(() => {
    if (page.state !== 'playing') return;
    // The picture's clock starts when the first sample reaches the speakers,
    // not when it is handed over: the context's own output delay is added.
    const context = page.audio && page.audio.context;
    const delay = context ? (context.outputLatency || 0) + (context.baseLatency || 0) : 0;
    page.origin = performance.now() + 1000 * delay;
    requestAnimationFrame(frame);
  });
}

function frame(time) {
  if (page.state !== 'playing') return;
  const now = Math.max(0, Math.floor(time - page.origin));
  const result = _web_frame(now);
  present();
  if (result === 0) requestAnimationFrame(frame);
  else finish(true);
}

// The end of a run: the last frame stays, the sound stops, full screen is left.
function finish(leaveFullScreen) {
  stopAudio();
  setState('ended', 'Click or press a key to watch again');
  if (leaveFullScreen && document.fullscreenElement) document.exitFullscreen().catch(() => {});
}

function toggleFullScreen() {
  const stage = element('stage');
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
}

// The demo's keys while the show runs; before and after it, a key that types
// something (or Enter) starts it. Only keys acted on are kept from the browser.
function onKey(event) {
  if (event.repeat) return;
  if (page.state === 'playing') {
    if (event.key === 'Escape') _web_quit();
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

// The sound: the library's audio_callback fills chunks of the demo's buffer
// size, handed to a worklet that plays them in order and asks for one more
// each time it has played one. The context runs at exactly the asked rate
// (the browser resamples to its device), or the page refuses the rate.
function openAudio(rate) {
  if (typeof AudioContext !== 'function') {
    say('No sound: this browser has no Web Audio.');
    return true;
  }
  let context;
  try {
    context = new AudioContext({ sampleRate: rate });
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
    say('No sound: the browser offers audio worklets only to pages from https or localhost.');
    return true;
  }
  const url = URL.createObjectURL(new Blob([`(${playerWorklet})()`], { type: 'text/javascript' }));
  const loaded = context.audioWorklet.addModule(url);
  loaded.finally(() => URL.revokeObjectURL(url)).catch(() => {});
  page.audio = { context, loaded, node: null };
  return true;
}

function startAudio() {
  const audio = page.audio;
  if (!audio) return Promise.resolve();
  audio.context.resume().catch(() => {});  // within the click or key press
  return audio.loaded.then(() => {
    if (page.state !== 'playing') return;
    audio.node = new AudioWorkletNode(audio.context, 'player', {
      numberOfInputs: 0, outputChannelCount: [1],
    });
    audio.node.port.onmessage = () => feed(1);
    feed(QUEUED_CHUNKS);
    audio.node.connect(audio.context.destination);
  }, error => {
    say(`No sound: ${error.message}`);
    page.audio = null;
  });
}

function feed(chunks) {
  const port = page.audio.node.port, samples = _web_audio_samples();
  for (let i = 0; i < chunks; ++i) {
    const at = _web_audio() >> 1;
    const chunk = HEAP16.slice(at, at + samples);
    port.postMessage(chunk, [chunk.buffer]);
  }
}

function stopAudio() {
  const audio = page.audio;
  if (!audio || !audio.node) return;
  audio.node.port.onmessage = null;
  audio.node.disconnect();
  audio.node = null;
  audio.context.suspend().catch(() => {});
}

// Runs in the audio worklet's own scope, from its source text.
function playerWorklet() {
  registerProcessor('player', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = [];
      this.read = 0;
      this.port.onmessage = event => this.queue.push(event.data);
    }
    process(inputs, outputs) {
      const out = outputs[0][0];
      let done = 0;
      while (done < out.length && this.queue.length) {
        const chunk = this.queue[0];
        const count = Math.min(out.length - done, chunk.length - this.read);
        for (let i = 0; i < count; ++i) out[done + i] = chunk[this.read + i] / 32768;
        done += count;
        this.read += count;
        if (this.read === chunk.length) {
          this.queue.shift();
          this.read = 0;
          this.port.postMessage(0);
        }
      }
      out.fill(0, done);  // nothing queued: silence, and the tune waits
      return true;
    }
  });
}

// The frame the capture writes for --fps fps --still ms/1000: stepped from the
// start of the show, whatever ran before. Resolves once the canvas holds it.
window.demo8k624 = {
  get state() { return page.state; },
  frameAt(ms, fps) {
    return ready.then(() => {
      if (!(ms >= 0 && ms <= page.showEndMs)) throw new RangeError(`ms must be 0 to ${page.showEndMs}`);
      if (!Number.isInteger(fps) || fps < 1 || fps > MAX_FPS)
        throw new RangeError(`fps must be a whole number from 1 to ${MAX_FPS}`);
      drawStill(Math.round(ms * 1000), fps);
      if (page.state !== 'ready') setState('ready', 'Click or press a key to start');
    });
  },
};
