// The benchmark program: Google Benchmark's usual command line and console
// output, then the table for the README.
#include <benchmark/benchmark.h>

#include <iostream>

#include "bench/register.h"
#include "bench/stage.h"
#include "bench/table.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_frame_benchmarks();
  register_audio_benchmarks();
  register_startup_benchmarks();
  register_present_benchmarks();
  const auto reporter = make_table_reporter();
  benchmark::RunSpecifiedBenchmarks(reporter.get());
  print_tables(std::cout);
  benchmark::Shutdown();
  release_stage();
  return 0;
}
