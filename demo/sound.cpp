// Opening the demo's audio device so that the tune is heard when it is first
// handed over, whatever SDL 1.2 queued at the open, and waiting for its end.
// Every figure here was measured on a PulseAudio server, natively and through
// ALSA's pulse plugin, with both SDL 1.2 libraries.
#include "demo/sound.h"

#include <cstring>

#include "base/log.h"
#include "music/music.h"
#include "shell/show.h"

namespace {

constexpr Uint16 AUDIO_BUFFER_SAMPLES = 2756;

// The device the demo asks for: the show's rate, mono signed 16-bit samples.
SDL_AudioSpec audio_spec{};

// Silence ahead of the tune: a PulseAudio stream drops the first few
// milliseconds it is given after it starts (up to 4 ms measured).
constexpr int LEAD_IN_MS = 20;
constexpr Uint32 FIRST_REQUEST_TIMEOUT_MS = 1000;
// After the tune's end is due: the device's own delay, then a bound for a
// device that has stopped asking.
constexpr Uint32 TAIL_MARGIN_MS = 150;
constexpr Uint32 TAIL_TIMEOUT_MS = 1000;
// Time left to the audio thread to hand the stream over before a buffer of
// silence it queued at the open has played out.
constexpr Uint32 REFILL_MARGIN_MS = 12;
// A stream of SDL 1.2's PulseAudio driver holds at most four of its buffers
// (its target length); the margin covers the server's own.
constexpr Uint32 PULSE_STREAM_BUFFERS = 4;
constexpr Uint32 PULSE_DRAIN_MARGIN_MS = 40;
// The compatibility layer reports itself as SDL 1.2.50 and later.
constexpr Uint8 COMPAT_LAYER_PATCH = 50;

bool reached(Uint32 moment) { return static_cast<int32_t>(SDL_GetTicks() - moment) >= 0; }

// SDL 1.2 starts the device's thread inside SDL_OpenAudio, paused, and the
// classic library's thread often queues one or two of its buffers of silence
// before the unpause takes effect; no call tells how many. Returns when the
// callback may first run so that no such silence comes before the stream:
// - the compatibility layer queues none: at once (holding it back would
//   starve its device);
// - the classic library's ALSA driver plays from its first write: just before
//   such a buffer has played, so the stream goes right behind it, or into a
//   device that has not started yet;
// - its PulseAudio driver keeps such silence in the stream's prebuffer: the
//   stream is left to fill with silence and start, then to run dry (which it
//   does silently), so the stream goes into an empty one.
Uint32 callback_start(Uint32 opened_at) {
  if (SDL_Linked_Version()->patch >= COMPAT_LAYER_PATCH) return opened_at;
  const Uint32 buffer_ms = 1000u * audio_spec.samples / static_cast<Uint32>(audio_spec.freq);
  char driver[16] = "";
  SDL_AudioDriverName(driver, sizeof driver);
  if (std::strcmp(driver, "pulse") == 0) {
    SDL_Delay(buffer_ms);
    return SDL_GetTicks() + PULSE_STREAM_BUFFERS * buffer_ms + PULSE_DRAIN_MARGIN_MS;
  }
  return opened_at + (buffer_ms > REFILL_MARGIN_MS ? buffer_ms - REFILL_MARGIN_MS : 0);
}

}  // namespace

bool start_sound() {
  audio_spec.freq = output_rate;
  audio_spec.format = AUDIO_S16LSB;
  audio_spec.channels = 1;
  audio_spec.samples = AUDIO_BUFFER_SAMPLES;
  audio_spec.callback = audio_callback;
  audio_spec.userdata = nullptr;
  const int64_t rate = audio_spec.freq;
  tune_start = rate * LEAD_IN_MS / 1000;
  tune_end = tune_start + rate * SHOW_END_MS / 1000;
  const bool opened = SDL_OpenAudio(&audio_spec, nullptr) == 0;
  Uint32 release_at = SDL_GetTicks();
  if (opened)
    release_at = callback_start(release_at);
  else
    demo_log("Couldn't open SDL audio: %s\n", SDL_GetError());
  SDL_LockAudio();
  SDL_PauseAudio(0);
  while (!reached(release_at)) SDL_Delay(1);
  SDL_UnlockAudio();
  return opened;
}

Uint32 wait_for_first_sound(bool sound) {
  if (!sound) return SDL_GetTicks();
  const Uint32 asked = SDL_GetTicks();
  while (samples_delivered.load(std::memory_order_acquire) == 0 &&
         !reached(asked + FIRST_REQUEST_TIMEOUT_MS))
    SDL_Delay(1);
  // The device was empty: it plays the lead-in at once, then the tune.
  const Uint32 heard = SDL_GetTicks() + LEAD_IN_MS;
  while (!reached(heard)) SDL_Delay(1);
  return heard;
}

void wait_for_tune_end(Uint32 end) {
  const Uint32 heard = end + TAIL_MARGIN_MS;
  while ((!reached(heard) || samples_delivered.load(std::memory_order_acquire) < tune_end) &&
         !reached(heard + TAIL_TIMEOUT_MS))
    SDL_Delay(5);
}
