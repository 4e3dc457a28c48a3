// The benchmarks' stage: at most one show open at a time; asking for the one
// already open costs nothing, so benchmarks may ask before every run.
#include "bench/stage.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SHOW_RATE = 44100;

struct OpenShow {
  VideoMode mode{0, 0};
  int rate = 0;
};
OpenShow open_now;

void open_or_exit(VideoMode mode, int rate) {
  if (open_now.mode.w == mode.w && open_now.mode.h == mode.h && open_now.rate == rate) return;
  if (!open_show(mode, rate)) {
    std::fprintf(stderr, "cannot open the show at %s, %d Hz\n", mode_name(mode).c_str(), rate);
    std::exit(1);
  }
  open_now = {mode, rate};
}

}  // namespace

std::string mode_name(VideoMode mode) {
  return std::to_string(mode.w) + "x" + std::to_string(mode.h);
}

void use_mode(VideoMode mode) { open_or_exit(mode, SHOW_RATE); }

void prepare_music(int rate) { open_or_exit(video_modes[0], rate); }

void release_stage() {
  close_show();
  open_now = {};
}
