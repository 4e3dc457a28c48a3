// The table the benchmark run ends with: every frame benchmark in every video
// mode as CPU time per frame and as a multiple of a memset of the whole screen
// measured in the same run, then the audio callback and the start-up work.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <string>

// Benchmarks report their frames per iteration under this counter name.
inline constexpr const char* FRAMES_COUNTER = "frames";
// The frame row every other is compared with.
inline constexpr const char* MEMSET_KEY = "memset";

// Rows, in the order the table shows them. A frame row's benchmarks are named
// "<mode>/<key>", an audio row's "audio/<rate>", a start-up row's "startup/<key>".
void add_frame_row(const std::string& key, const std::string& label);
void add_audio_row(int rate);
void add_startup_row(const std::string& key, const std::string& label);

// Prints to the console as usual and keeps each benchmark's median for the table.
std::unique_ptr<benchmark::BenchmarkReporter> make_table_reporter();
// The three tables, in Markdown, from the medians kept so far.
void print_tables(std::ostream& out);
