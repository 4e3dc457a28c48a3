// Where the capture's sound file stops being a plain WAV: the RIFF sizes are
// 32-bit, so the largest plain file is 4 GiB and 7 bytes; past that it must
// be RF64, or its header would wrap and players would read a short file.
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/capture/wav_file.h"

namespace {

constexpr int64_t LARGEST_PLAIN_FILE = int64_t{UINT32_MAX} + 8;

TEST(WavSize, PlainUpToTheLargestRiffFileAndRf64Past) {
  const int64_t most_plain_samples = (LARGEST_PLAIN_FILE - plain_wav_bytes(0)) / 2;
  struct Case {
    int64_t samples;
    bool rf64;
  };
  constexpr int64_t WHOLE_SHOW_AT_24_MHZ = 2211840000;  // 92.16 s at -s24000000
  for (const Case& c : {Case{0, false}, Case{44100 * 92, false}, Case{most_plain_samples, false},
                        Case{most_plain_samples + 1, true}, Case{WHOLE_SHOW_AT_24_MHZ, true}}) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(needs_rf64(c.samples), c.rf64);
  }
  EXPECT_LE(plain_wav_bytes(most_plain_samples), LARGEST_PLAIN_FILE);
  EXPECT_GT(plain_wav_bytes(most_plain_samples + 1), LARGEST_PLAIN_FILE);
}

}  // namespace
