// The audio callback's cost: requests of the demo's 2756-sample buffer, the
// song running on from call to call so the time covers every block of it.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench/register.h"
#include "bench/stage.h"
#include "bench/table.h"
#include "music/music.h"

namespace {

constexpr int REQUEST_SAMPLES = 2756;

void run_callback(benchmark::State& state, int rate) {
  prepare_music(rate);
  std::array<uint8_t, 2 * REQUEST_SAMPLES> stream{};
  for (auto _ : state) {
    audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
    benchmark::ClobberMemory();
  }
  // CPU seconds per second of sound: the callback's share of real time.
  state.counters["of_realtime"] =
      benchmark::Counter(static_cast<double>(REQUEST_SAMPLES) / rate,
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

}  // namespace

void register_audio_benchmarks() {
  for (int rate : {44100, 96000}) {
    add_audio_row(rate);
    benchmark::RegisterBenchmark(("audio/" + std::to_string(rate)).c_str(),
                                 [rate](benchmark::State& state) { run_callback(state, rate); })
        ->Unit(benchmark::kMicrosecond);
  }
}
