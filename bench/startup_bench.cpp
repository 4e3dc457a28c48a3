// The start-up precomputation at its heaviest, 1280 × 720 at 96000 Hz: the
// sphere table, the drums, and the whole opening of a show as every program
// runs it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/random.h"
#include "bench/register.h"
#include "bench/stage.h"
#include "bench/table.h"
#include "fx/sphere.h"
#include "music/music.h"
#include "shell/show.h"

namespace {

constexpr VideoMode LARGEST_MODE = video_modes.back();
constexpr int HIGHEST_RATE = 96000;

// The build takes no size, so the largest mode is opened first, outside the timed loop.
void run_sphere_table(benchmark::State& state) {
  use_mode(LARGEST_MODE);
  for (auto _ : state) {
    if (!build_sphere_table()) state.SkipWithError("out of memory");
    benchmark::ClobberMemory();
  }
}

void run_instruments(benchmark::State& state) {
  prepare_music(HIGHEST_RATE);
  for (auto _ : state) {
    // Freeing is timed along with the rebuild.
    free_instruments();
    // Restarts the random sequence, so every pass draws the same numbers.
    show_srand(0);
    if (!synthesize_instruments()) state.SkipWithError("out of memory");
    benchmark::ClobberMemory();
  }
}

void run_prepare_show(benchmark::State& state) {
  release_stage();
  for (auto _ : state) {
    if (!open_show(LARGEST_MODE, HIGHEST_RATE)) state.SkipWithError("out of memory");
    benchmark::ClobberMemory();
  }
  // The loop calls open_show past the stage's own record, so this close keeps a later use_mode
  // from opening over a show it doesn't know of.
  release_stage();
}

// The table looks a row up as "startup/" plus its key, so both registrations share one key:
// "sphere_table" is found as "startup/sphere_table".
void add(const char* key, const char* label, void (*run)(benchmark::State&)) {
  add_startup_row(key, label);
  benchmark::RegisterBenchmark((std::string("startup/") + key).c_str(), run)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

void register_startup_benchmarks() {
  add("sphere_table", "sphere table, 1280×720", run_sphere_table);
  add("instruments", "drums, 96000 Hz", run_instruments);
  add("prepare_show", "whole precomputation, 1280×720 at 96000 Hz", run_prepare_show);
}
