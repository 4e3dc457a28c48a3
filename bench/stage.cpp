// The benchmarks' stage: one surface per video mode, made with
// SDL_CreateRGBSurface so no display is needed, and the globals the drawers
// read set as the demo's start-up sets them.
#include "bench/stage.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fx/sphere.h"
#include "gfx/logo.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/demo.h"
#include "shell/show.h"
#include "text/messages.h"
#include "text/words.h"

namespace {

constexpr int SHOW_RATE = 44100;

struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
std::array<std::unique_ptr<SDL_Surface, SurfaceFree>, video_modes.size()> surfaces;
int current_mode = -1;

int mode_index(VideoMode mode) {
  for (std::size_t i = 0; i < video_modes.size(); ++i)
    if (video_modes[i].w == mode.w && video_modes[i].h == mode.h) return static_cast<int>(i);
  std::fprintf(stderr, "no such video mode %dx%d\n", mode.w, mode.h);
  std::exit(1);
}

SDL_Surface* surface_for(int index) {
  auto& surface = surfaces[index];
  if (!surface) {
    const VideoMode mode = video_modes[index];
    surface.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, mode.w, mode.h, 8, 0, 0, 0, 0));
    if (!surface) {
      std::fprintf(stderr, "SDL_CreateRGBSurface: %s\n", SDL_GetError());
      std::exit(1);
    }
  }
  return surface.get();
}

void free_precomputation() {
  free_instruments();
  free_mix_buffer();
}

}  // namespace

std::string mode_name(VideoMode mode) {
  return std::to_string(mode.w) + "x" + std::to_string(mode.h);
}

void use_mode(VideoMode mode) {
  const int index = mode_index(mode);
  if (index == current_mode) return;
  screen = surface_for(index);
  screen_w = mode.w;
  screen_h = mode.h;
  free_precomputation();
  audio_spec.freq = SHOW_RATE;
  if (!prepare_show()) std::exit(1);
  current_mode = index;
}

void reset_show() {
  timeline_pos = 0;
  active_fx = 0;
  current_message = nullptr;
  quit_requested = 0;
  start_time = 0;
  message_index = 0;
  word_state = 0;
  subject_is_i = 0;
  word_base_tick = 0;
  current_word = nullptr;
}

void prepare_music(int rate) {
  free_precomputation();
  audio_spec.freq = rate;
  samples_per_step = rate / 100;
  srand(0);
  if (!synthesize_instruments() || !allocate_mix_buffer()) std::exit(1);
  mix_count = 0;
  song_pos = 0;
  transpose = -5;
  lead_on = 0;
  tail_mute = 0;
  current_mode = -1;  // the next use_mode prepares the show again
}

void release_stage() {
  free_precomputation();
  for (auto& surface : surfaces) surface.reset();
  screen = nullptr;
  current_mode = -1;
}
