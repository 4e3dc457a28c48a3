// Shared by the music tests: a clean start of the music at a chosen rate, as
// the shell prepares it, and the song taken from the callback in requests of
// a chosen size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/random.h"
#include "music/music.h"

// Releases the music's buffers and puts the sequencer back to its start.
inline void stop_music() {
  free_instruments();
  free_mix_buffer();
  reset_sequencer();
}

// What start-up does for the music at this rate; false if memory ran out.
inline bool start_music(int rate) {
  stop_music();
  output_rate = rate;
  samples_per_step = rate / 100;
  show_srand(0);
  return synthesize_instruments() && allocate_mix_buffer();
}

// Every music test leaves the globals as it found them.
class Music : public ::testing::Test {
 protected:
  void TearDown() override { stop_music(); }
};

// Samples one callback delivers when asked for `request` samples.
inline int32_t delivered_for(int32_t request) {
  return std::min(request, mix_capacity - row_length());
}

// One callback asked for `request` samples; appends what it delivered.
inline void take(int32_t request, std::vector<int16_t>& out) {
  std::vector<uint8_t> bytes(2 * static_cast<std::size_t>(request));
  audio_callback(nullptr, bytes.data(), 2 * request);
  const int32_t delivered = delivered_for(request);
  for (int32_t i = 0; i < delivered; ++i)
    out.push_back(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
}

// The first `total` samples of the song, taken in requests of `request`.
inline std::vector<int16_t> render(int64_t total, int32_t request) {
  std::vector<int16_t> out;
  out.reserve(static_cast<std::size_t>(total) + static_cast<std::size_t>(request));
  while (static_cast<int64_t>(out.size()) < total) take(request, out);
  out.resize(static_cast<std::size_t>(total));
  return out;
}
