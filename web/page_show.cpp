// The show as the page drives it: the demo's options read from the query, one
// show opened off screen, frames stepped on the browser's clock or on the
// capture's virtual clock and presented as RGBA, and the samples the page
// the audio worklet plays. Everything here is called from page.js: the page's
// instance draws, and the worklet's own instance of the module makes the
// sound (web_open_sound, web_reset, web_audio) in the audio rendering thread.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/frame_clock.h"
#include "shell/options.h"
#include "shell/show.h"
#include "web/present.h"

namespace {

constexpr int AUDIO_CHUNK_SAMPLES = 2756;  // the most asked of web_audio at once

Options options;
std::vector<char> arguments;       // NUL-separated, written by the page
std::vector<uint32_t> rgba;        // the presented frame, read by the page
std::vector<int16_t> audio_chunk;  // the latest samples, read by the worklet
int64_t tune_samples = 0;          // the tune's length at the sound's rate
int64_t tune_left = 0;             // of it, what is still to be handed over

void open_audio_chunk() {
  audio_chunk.assign(static_cast<std::size_t>(
                         std::min(AUDIO_CHUNK_SAMPLES, mix_capacity - row_length())),
                     0);
}

void present() { present_rgba(screen, screen_w, screen_h, rgba.data()); }

}  // namespace

extern "C" {

// Room for `bytes` of NUL-separated arguments, the program's name first.
EMSCRIPTEN_KEEPALIVE char* web_argument_buffer(int bytes) {
  arguments.assign(static_cast<std::size_t>(std::max(bytes, 1)), '\0');
  return arguments.data();
}

// Reads the `count` arguments in the buffer with the demo's own rules and logs
// the demo's messages; returns the OptionAction.
EMSCRIPTEN_KEEPALIVE int web_read_options(int count) {
  std::vector<const char*> argv;
  for (std::size_t at = 0; static_cast<int>(argv.size()) < count && at < arguments.size();
       at += std::char_traits<char>::length(&arguments[at]) + 1)
    argv.push_back(&arguments[at]);
  options = parse_options(static_cast<int>(argv.size()), argv.data());
  log_option_messages(options, argv.data());
  return options.action;
}

EMSCRIPTEN_KEEPALIVE int web_width() { return options.screen_w; }
EMSCRIPTEN_KEEPALIVE int web_height() { return options.screen_h; }
EMSCRIPTEN_KEEPALIVE int web_rate() { return options.rate; }
EMSCRIPTEN_KEEPALIVE int web_show_end_ms() { return SHOW_END_MS; }
EMSCRIPTEN_KEEPALIVE int web_full_screen() { return options.full_screen ? 1 : 0; }

// Opens the show for the options read; false (with the show's message logged)
// when it cannot.
EMSCRIPTEN_KEEPALIVE int web_open() {
  if (!open_show(VideoMode{options.screen_w, options.screen_h}, options.rate)) return 0;
  rgba.assign(static_cast<std::size_t>(screen_w) * static_cast<std::size_t>(screen_h), 0);
  return 1;
}

// Opens the sound alone at `rate` Hz, for the worklet's instance: the show at
// its smallest (the tune does not depend on the screen), the tune from the
// first sample of the stream to the show's end and silence after it, so that
// what is still on its way when the picture ends is never more of the song.
EMSCRIPTEN_KEEPALIVE int web_open_sound(int rate) {
  if (!open_show(video_modes[0], rate)) return 0;
  tune_samples = tune_left = int64_t{rate} * SHOW_END_MS / 1000;
  open_audio_chunk();
  return 1;
}

EMSCRIPTEN_KEEPALIVE uint32_t* web_rgba() { return rgba.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_palette_hex(int index) { return palette_hex(index); }

// Everything back to the start of the show, for a fresh run.
EMSCRIPTEN_KEEPALIVE void web_reset() {
  reset_show();
  tune_left = tune_samples;
}

// Esc: the show ends after the next frame, as in the demo.
EMSCRIPTEN_KEEPALIVE void web_quit() { quit_requested = 1; }

// One frame at `now` ms of the show, presented: 0 while the show goes on,
// 1 after its last frame; a frame drawn in memory cannot fail.
EMSCRIPTEN_KEEPALIVE int web_frame(uint32_t now) {
  step_frame(now);
  present();
  return quit_requested ? 1 : 0;
}

// The frame on show at `micros` in a run at `fps`, as the capture draws it:
// from a fresh start, every frame k at k * 1000 / fps ms up to the last one at
// or before `micros`. Always 0.
EMSCRIPTEN_KEEPALIVE int web_frame_at(int32_t micros, int fps) {
  reset_show();
  const int64_t last = frame_on_screen_at(micros, fps);
  for (int64_t k = 0; k <= last && !quit_requested; ++k)
    step_frame(frame_millis(k, fps));
  present();
  return 0;
}

// The next `samples` of the stream, signed 16-bit mono, from the library's
// audio_callback as a device would ask for them; at most web_audio_samples()
// at once (fewer only where the rate leaves the mixer less room).
EMSCRIPTEN_KEEPALIVE int16_t* web_audio(int samples) {
  const int count = std::clamp(samples, 0, static_cast<int>(audio_chunk.size()));
  const int tune = static_cast<int>(std::min<int64_t>(count, tune_left));
  audio_callback(nullptr, reinterpret_cast<uint8_t*>(audio_chunk.data()),
                 tune * static_cast<int>(sizeof(int16_t)));
  std::fill(audio_chunk.begin() + tune, audio_chunk.begin() + count, int16_t{0});
  tune_left -= tune;
  return audio_chunk.data();
}
EMSCRIPTEN_KEEPALIVE int web_audio_samples() { return static_cast<int>(audio_chunk.size()); }

}  // extern "C"
