// Presentation benchmarks: the demo's copy of the show's picture onto the
// display surface, in a window (the picture as it is) and in full screen on a
// 3840 x 2160 desktop (enlarged by the largest whole number that fits), in
// every video mode. SDL's own flip comes after it and is timed by fps.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/register.h"
#include "bench/stage.h"
#include "bench/table.h"
#include "demo/display.h"

namespace {

constexpr VideoMode BIG_DESKTOP{3840, 2160};

void run_present(benchmark::State& state, VideoMode mode, VideoMode display_size) {
  use_mode(mode);
  const Placement placement = place_show(mode, display_size);
  std::vector<uint8_t> display(static_cast<std::size_t>(display_size.w) * display_size.h);
  uint8_t* origin = display.data() + placement.top * display_size.w + placement.left;
  for (auto _ : state) {
    enlarge_picture(screen, mode, placement.scale, {origin, display_size.w});
    benchmark::ClobberMemory();
  }
  state.counters[FRAMES_COUNTER] = 1;
}

}  // namespace

void register_present_benchmarks() {
  add_frame_row("present_window", "presentation in a window (copy)");
  add_frame_row("present_full", "presentation full screen on 3840×2160 (enlarged copy)");
  for (VideoMode mode : video_modes) {
    benchmark::RegisterBenchmark((mode_name(mode) + "/present_window").c_str(),
                                 [mode](benchmark::State& state) {
                                   run_present(state, mode, mode);
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((mode_name(mode) + "/present_full").c_str(),
                                 [mode](benchmark::State& state) {
                                   run_present(state, mode, BIG_DESKTOP);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
}
