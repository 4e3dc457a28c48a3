// The demo's stream around the mixer: silence, the tune, silence, whatever
// sizes the device asks for.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "demo/sound.h"
#include "unit/music_render.h"

namespace {

// The stream from sample 0 on, taken in requests of `request` samples.
std::vector<int16_t> stream(int64_t total, int64_t request, int64_t start, int64_t length) {
  std::vector<int16_t> out;
  std::vector<Uint8> bytes;
  for (int64_t from = 0; from < total; from += request) {
    // The filler makes a byte that fill_stream leaves unwritten show up where silence is due.
    bytes.assign(2 * static_cast<std::size_t>(request), 0xAA);
    fill_stream(bytes.data(), from, request, start, length);
    for (int64_t i = 0; i < request; ++i)
      out.push_back(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  // The last request may run past total: 6000 samples in requests of 1378 take five, 6890 in all,
  // and the surplus is cut.
  out.resize(static_cast<std::size_t>(total));
  return out;
}

TEST_F(Music, TheTuneLiesBetweenSilencesWhateverTheRequestSizes) {
  constexpr int64_t START = 882, LENGTH = 3 * 44100 + 17;
  ASSERT_TRUE(start_music(44100));
  const std::vector<int16_t> tune = render(LENGTH, 2756);
  std::vector<int16_t> expected(START, 0);
  expected.insert(expected.end(), tune.begin(), tune.end());
  expected.resize(expected.size() + 5000, 0);

  // At 1378 the first request already holds both silence and the tune's opening, as the tune
  // starts at 882; at 1 no request straddles an edge.
  for (const int64_t request : {1, 7, 1378, 2756, 4001}) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(start_music(44100));
    EXPECT_EQ(stream(static_cast<int64_t>(expected.size()), request, START, LENGTH), expected);
  }
}

TEST_F(Music, BeforeTheTuneIsPlacedTheStreamIsSilentAndTheSongWaits) {
  ASSERT_TRUE(start_music(44100));
  const std::vector<int16_t> tune = render(4000, 2756);
  ASSERT_TRUE(start_music(44100));
  EXPECT_EQ(stream(6000, 1378, std::numeric_limits<int64_t>::max(), 4000),
            std::vector<int16_t>(6000, 0));
  // No start_music comes between these two streams, so the tune matches from its first sample only
  // if the silent requests left the song where it was.
  EXPECT_EQ(stream(4000, 1378, 0, 4000), tune);
}

}  // namespace
