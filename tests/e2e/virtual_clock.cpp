// Makes a run of the demo a function of its command line alone, so that two
// builds can be set frame by frame against each other: preloaded with
// LD_PRELOAD, it gives SDL's millisecond clock a virtual time that only
// the main thread's SDL_Delay moves on (by VIRTUAL_STEP_MS, or by the delay
// asked for; SDL's own threads sleep for real, as a timer thread that polls
// would otherwise run the clock away), leaves
// the demo without an audio device (whose thread would race the clock), and
// writes the hash of every presented frame, its palette included, to
// FRAME_LOG, one line per flip.
#include <SDL.h>
#include <dlfcn.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "bench/frame_hash.h"

namespace {

std::atomic<Uint32> virtual_ms{0};
const pthread_t main_thread = pthread_self();  // set as the preload is loaded
const char* const step_setting = std::getenv("VIRTUAL_STEP_MS");
const Uint32 step_ms = step_setting ? static_cast<Uint32>(std::atoi(step_setting)) : 0;
FILE* frame_log = nullptr;

uint64_t palette_hash(const SDL_Surface& surface) {
  uint64_t hash = 14695981039346656037ull;
  const SDL_Palette* palette = surface.format ? surface.format->palette : nullptr;
  if (!palette) return hash;
  for (int i = 0; i < palette->ncolors; ++i)
    for (const Uint8 c : {palette->colors[i].r, palette->colors[i].g, palette->colors[i].b})
      hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace

extern "C" {

Uint32 SDL_GetTicks() { return virtual_ms; }

void SDL_Delay(Uint32 ms) {
  if (pthread_equal(pthread_self(), main_thread)) {
    virtual_ms += step_ms ? step_ms : ms;
    return;
  }
  using Delay = void (*)(Uint32);
  static const auto real_delay = reinterpret_cast<Delay>(dlsym(RTLD_NEXT, "SDL_Delay"));
  real_delay(ms);
}

int SDL_OpenAudio(SDL_AudioSpec*, SDL_AudioSpec*) {
  SDL_SetError("no audio device under the virtual clock");
  return -1;
}

int SDL_Flip(SDL_Surface* surface) {
  using Flip = int (*)(SDL_Surface*);
  static const auto real_flip = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
  const char* path = std::getenv("FRAME_LOG");
  if (path && !frame_log) frame_log = std::fopen(path, "w");
  if (frame_log && surface)
    std::fprintf(frame_log, "%u %016llx %016llx\n", virtual_ms.load(),
                 static_cast<unsigned long long>(frame_hash(static_cast<const uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h)),
                 static_cast<unsigned long long>(palette_hash(*surface)));
  return real_flip(surface);
}

}  // extern "C"

__attribute__((destructor)) static void close_frame_log() {
  if (frame_log) std::fclose(frame_log);
}
