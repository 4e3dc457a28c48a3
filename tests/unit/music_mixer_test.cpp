// The sequencer and mixer: the tables, the anatomy of particular rows, the
// clamp, the requests that deliver nothing or hit the cap, one stream whatever
// the request sizes, a plain row-by-row reference over the whole song, and a
// long run across several loops of the song.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "music/music.h"
#include "unit/music_render.h"

namespace {

constexpr int32_t SONG_ROWS = 768;
constexpr int USUAL_RATES[] = {8000, 11025, 22050, 44100, 48000, 96000};

// ---- Tables ---------------------------------------------------------------

TEST(MusicTables, NoteTableIsTheEqualTemperedScaleRoundedDown) {
  for (int n = 0; n < 36; ++n) {
    const long double exact = 1000.0L * std::pow(2.0L, n / 12.0L);
    const int16_t v = note_table[static_cast<std::size_t>(n)];
    EXPECT_LE(v, exact + 1e-9L) << n;
    EXPECT_GT(v + 1, exact) << n;
  }
  const std::pair<int, int16_t> named[] = {{0, 1000}, {4, 1259}, {7, 1498},
                                           {12, 2000}, {24, 4000}, {35, 7550}};
  for (const auto& [n, value] : named) EXPECT_EQ(note_table[static_cast<std::size_t>(n)], value);
}

TEST(MusicTables, SongTableHoldsTheScore) {
  // Entry k: {lead, bass}, covering rows 2k and 2k + 1 of every block.
  constexpr int8_t score[32][2] = {
      {24, 12}, {12, 0},  {19, 24}, {15, 12}, {24, 12}, {0, 24},  {19, 12}, {0, 24},
      {24, 12}, {12, 0},  {19, 24}, {15, 12}, {24, 12}, {0, 24},  {15, 12}, {19, 24},
      {15, 15}, {19, 0},  {15, 27}, {19, 15}, {22, 15}, {0, 27},  {15, 15}, {19, 27},
      {14, 14}, {17, 0},  {21, 26}, {14, 14}, {22, 15}, {17, 27}, {17, 17}, {22, 29},
  };
  for (std::size_t k = 0; k < 32; ++k) {
    EXPECT_EQ(song_table[k], score[k][0]) << k;
    EXPECT_EQ(song_table[32 + k], score[k][1]) << k;
  }
}

// ---- A plain reference of the song ----------------------------------------

struct ReferenceSong {
  int32_t song_pos = 0;
  int32_t transpose = -5;
  bool lead_on = false;
  bool tail_mute = false;
};

// One row, the steps transcribed as they read; appends the clamped output.
void reference_row(ReferenceSong& s, int rate, std::vector<int16_t>& out) {
  const int32_t r = 6 * (rate / 100);
  std::vector<int32_t> row(static_cast<std::size_t>(r));
  const int32_t k = (s.song_pos >> 1) & 31;

  const int32_t b = song_table[32 + k];
  int32_t note = 0;
  if (b != 0)
    note = s.song_pos % 2 == 0 ? b : 0;
  else
    note = song_table[31 + k];
  if ((s.song_pos & 3) == 3 || note == 0) {
    for (int32_t i = 0; i < r; ++i) row[i] = 16384;
  } else {
    const int32_t increment = note_table[note + s.transpose] * 1024 / rate;
    int32_t phase = 16384;
    for (int32_t i = 0; i < r; ++i) {
      row[i] = phase;
      phase = (phase + increment) & 32767;
    }
  }

  if (!(s.tail_mute && (s.song_pos & 63) > 47)) {
    const int32_t a = song_table[k];
    if (s.lead_on && s.song_pos % 2 == 0 && a != 0) {
      const int32_t increment = note_table[a + s.transpose] * 4096 / rate;
      int32_t phase = 16384;
      for (int32_t i = 0; i < r; ++i) {
        row[i] += phase;
        phase = (phase + increment) & 32767;
      }
    }
    const int32_t* source = (s.song_pos & 4) ? drum_low : drum_high;
    for (int32_t i = 0; i < r; ++i) row[i] += source[(s.song_pos & 3) * r + i];
  }

  s.song_pos += 1;
  if (s.song_pos % 64 == 0) {
    switch (s.song_pos / 64) {
      case 2: s.transpose = 0; break;
      case 4: s.lead_on = true; break;
      case 6: s.transpose = 5; break;
      case 7: s.tail_mute = true; break;
      case 8: s.transpose = 0, s.tail_mute = false; break;
      case 10: s.transpose = 5; break;
      case 11: s.tail_mute = true; break;
      case 12: s = ReferenceSong{}; break;
      default: break;
    }
  }
  for (const int32_t v : row) out.push_back(static_cast<int16_t>(std::clamp(v, -32767, 32767)));
}

std::vector<int16_t> reference_song(int rate, int32_t rows) {
  std::vector<int16_t> out;
  ReferenceSong s;
  for (int32_t i = 0; i < rows; ++i) reference_row(s, rate, out);
  return out;
}

// The samples of row `row` within a rendered stream.
std::vector<int16_t> row_of(const std::vector<int16_t>& stream, int32_t row) {
  const auto r = static_cast<std::ptrdiff_t>(row_length());
  return {stream.begin() + row * r, stream.begin() + (row + 1) * r};
}

// The state in force from the first row of each block.
struct BlockState {
  int32_t transpose;
  uint8_t lead_on;
  uint8_t tail_mute;
};
constexpr BlockState ARRANGEMENT[12] = {
    {-5, 0, 0}, {-5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0},
    {5, 1, 0},  {5, 1, 1},  {0, 1, 0}, {0, 1, 0}, {5, 1, 0}, {5, 1, 1},
};

void expect_state_of_row(int32_t row) {
  const int32_t pos = row % SONG_ROWS;
  const BlockState& block = ARRANGEMENT[pos / 64];
  EXPECT_EQ(song_pos, pos);
  EXPECT_EQ(transpose, block.transpose);
  EXPECT_EQ(lead_on, block.lead_on);
  EXPECT_EQ(tail_mute, block.tail_mute);
}

uint32_t saw(int32_t increment, int32_t i) {
  return (16384u + static_cast<uint32_t>(increment * i)) & 32767u;
}

using Mixer = Music;

// ---- Rows -----------------------------------------------------------------

TEST_F(Mixer, FirstCallAt44100) {
  ASSERT_TRUE(start_music(44100));
  std::vector<int16_t> out;
  take(2756, out);
  ASSERT_EQ(out.size(), 2756u);
  EXPECT_EQ(out[0], 16384);  // bass at its midpoint, drum_high[0] is 0
  // Bass note 12 - 5 = 7, 1498 * 1024 / 44100 = 34 per sample.
  EXPECT_EQ(out[1], 16384 + 34 + drum_high[1]);
  EXPECT_EQ(song_pos, 2);  // two rows of 2646 made...
  EXPECT_EQ(mix_count, 2536);  // ...and the rest of the second kept
}

TEST_F(Mixer, VoiceIncrementsAtTransposeZero) {
  ASSERT_TRUE(start_music(44100));
  std::fill(drum_low, drum_low + drum_length(), 0);
  std::fill(drum_high, drum_high + drum_length(), 0);
  const int32_t r = row_length();
  // Row 256 opens block 4: transpose 0, lead on; bass note 12 (2000) and lead
  // note 24 (4000) step by 2000 * 1024 / 44100 = 46 and 4000 * 4096 / 44100 = 371.
  const std::vector<int16_t> row = row_of(render(257 * r, r), 256);
  for (int32_t i = 0; i < r; ++i) {
    const uint32_t mix = saw(46, i) + saw(371, i);
    ASSERT_EQ(row[i], static_cast<int16_t>(std::min(mix, 32767u))) << i;
  }
}

TEST_F(Mixer, FourthRowsOfEveryGroupCarryTheSilentBassAndTheDrumsLastQuarter) {
  ASSERT_TRUE(start_music(44100));
  const int32_t r = row_length();
  const std::vector<int16_t> song = render(SONG_ROWS * r, 2756);
  for (int32_t row = 3; row < SONG_ROWS; row += 4) {
    SCOPED_TRACE(row);
    const bool bass_alone = (row / 64 == 7 || row / 64 == 11) && row % 64 >= 48;
    const int32_t* drum = (row & 4) ? drum_low : drum_high;
    const std::vector<int16_t> samples = row_of(song, row);
    for (int32_t i = 0; i < r; ++i)
      ASSERT_EQ(samples[i], 16384 + (bass_alone ? 0 : drum[3 * r + i])) << i;
  }
}

TEST_F(Mixer, TailsOfBlocks7And11CarryTheBassAlone) {
  // Rows 48..63: the bass sounds on even rows (row 50 repeats the note
  // before it), transposed by 5; the odd rows hold the silent level.
  constexpr std::pair<int32_t, int32_t> bass_notes[] = {
      {48, 14}, {50, 14}, {52, 26}, {54, 14}, {56, 15}, {58, 27}, {60, 17}, {62, 29}};
  for (const int rate : {44100, 8000}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    const int32_t r = row_length();
    const std::vector<int16_t> song = render(SONG_ROWS * r, 2756);
    for (const int32_t block : {7, 11}) {
      for (const auto& [offset, note] : bass_notes) {
        const int32_t increment = note_table[note + 5] * 1024 / rate;
        const std::vector<int16_t> sounding = row_of(song, block * 64 + offset);
        const std::vector<int16_t> silent = row_of(song, block * 64 + offset + 1);
        for (int32_t i = 0; i < r; ++i) {
          ASSERT_EQ(sounding[i], static_cast<int16_t>(saw(increment, i))) << block << " " << offset;
          ASSERT_EQ(silent[i], 16384) << block << " " << offset + 1;
        }
      }
    }
  }
}

TEST_F(Mixer, AfterRow767TheSongStartsOverAtBlockZero) {
  for (const int rate : {44100, 22050, 8000}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    const int32_t r = row_length();
    std::vector<int16_t> song;
    for (int32_t row = 0; row < SONG_ROWS + 64; ++row) {
      take(r, song);  // one whole row per request
      ASSERT_EQ(mix_count, 0);
      expect_state_of_row(row + 1);
    }
    for (int32_t row = 0; row < 64; ++row)
      ASSERT_EQ(row_of(song, SONG_ROWS + row), row_of(song, row)) << row;
  }
}

TEST_F(Mixer, OutputIsClampedToPlusMinus32767) {
  ASSERT_TRUE(start_music(44100));
  // The first row's bass is 16384 + 34 i; the drum is set to give each mix.
  constexpr std::pair<int32_t, int16_t> cases[] = {
      {-100000, -32767}, {-32768, -32767}, {-32767, -32767}, {-32766, -32766}, {0, 0},
      {32766, 32766},    {32767, 32767},   {32768, 32767},   {100000, 32767},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    drum_high[i] = cases[i].first - static_cast<int32_t>(saw(34, static_cast<int32_t>(i)));
  const std::vector<int16_t> out = render(std::size(cases), 64);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].second) << cases[i].first;
}

// ---- Requests -------------------------------------------------------------

constexpr uint8_t UNTOUCHED = 0xA5;

TEST_F(Mixer, RequestsThatDeliverNothingWriteNothing) {
  for (const int len : {0, 1, -1, -5512}) {
    SCOPED_TRACE(len);
    ASSERT_TRUE(start_music(44100));
    std::vector<uint8_t> stream(16, UNTOUCHED);
    audio_callback(nullptr, stream.data(), len);
    EXPECT_EQ(stream, std::vector<uint8_t>(16, UNTOUCHED));
    EXPECT_EQ(mix_count, 0);
    EXPECT_EQ(song_pos, 0);
  }
  // Without a rate there is nothing to make or keep, and no failure either;
  // before the buffers exist, or after they are gone, the callback does nothing.
  ASSERT_TRUE(start_music(0));
  EXPECT_EQ(mix_buffer, nullptr);
  EXPECT_EQ(mix_capacity, 0);
  for (const bool set_up : {true, false}) {
    if (!set_up) stop_music();
    std::vector<uint8_t> stream(5512, UNTOUCHED);
    audio_callback(nullptr, stream.data(), 5512);
    EXPECT_EQ(stream, std::vector<uint8_t>(5512, UNTOUCHED));
  }
}

TEST_F(Mixer, AnOddByteCountLeavesTheLastByteAlone) {
  ASSERT_TRUE(start_music(44100));
  std::vector<uint8_t> stream(7, UNTOUCHED);
  audio_callback(nullptr, stream.data(), 7);
  EXPECT_EQ(stream[0] | stream[1] << 8, 16384);
  EXPECT_EQ(stream[6], UNTOUCHED);
  EXPECT_EQ(mix_count, row_length() - 3);
}

TEST_F(Mixer, RequestsAboveTheCapGetTheCapAndNoMore) {
  for (const int rate : {100, 8000, 44100}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    ASSERT_EQ(mix_capacity, 2 * rate);
    const int32_t cap = mix_capacity - row_length();
    const std::vector<int16_t> expected = render(cap, 2756);
    for (const int32_t request : {cap, cap + 1, 2 * mix_capacity}) {
      ASSERT_TRUE(start_music(rate));
      std::vector<uint8_t> stream(2 * static_cast<std::size_t>(request), UNTOUCHED);
      audio_callback(nullptr, stream.data(), 2 * request);
      for (int32_t i = 0; i < cap; ++i)
        ASSERT_EQ(static_cast<int16_t>(stream[2 * i] | stream[2 * i + 1] << 8), expected[i]) << i;
      for (std::size_t i = 2 * static_cast<std::size_t>(cap); i < stream.size(); ++i)
        ASSERT_EQ(stream[i], UNTOUCHED) << i;
      EXPECT_LT(mix_count, row_length());
    }
  }
}

// The key invariant: whatever sizes the device asks in, the concatenated
// stream is the same, and fewer than a row's samples wait between calls.
TEST_F(Mixer, OneStreamWhateverTheRequestSizes) {
  for (const int rate : USUAL_RATES) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    const int32_t cap = mix_capacity - row_length();
    std::mt19937 pick(static_cast<unsigned>(rate));
    const auto between = [&](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(pick);
    };
    // Mostly small and odd sizes, now and then the usual buffer, the cap or more.
    const auto next_request = [&]() -> int32_t {
      const uint32_t kind = pick() % 64;
      if (kind < 16) return 1;
      if (kind < 32) return 2 * between(0, 200) + 1;
      if (kind < 56) return between(2, 9000);
      if (kind < 62) return 2756;
      if (kind < 63) return cap;
      return cap + between(1, rate);
    };
    std::vector<int16_t> stream;
    for (int calls = 0; calls < 300 || static_cast<int64_t>(stream.size()) < 10 * rate; ++calls) {
      take(next_request(), stream);
      ASSERT_GE(mix_count, 0);
      ASSERT_LT(mix_count, row_length());
    }

    ASSERT_TRUE(start_music(rate));
    EXPECT_EQ(stream, render(static_cast<int64_t>(stream.size()), 2756));
  }
}

// ---- The whole song -------------------------------------------------------

TEST_F(Mixer, EqualsThePlainReferenceOverTheWholeSong) {
  struct Case {
    int rate;
    int32_t rows;
  };
  // 800 rows cross the loop; odd and extreme rates get fewer where a row is long.
  constexpr Case cases[] = {{8000, 800},  {11025, 800}, {22050, 800}, {44100, 800},
                            {48000, 800}, {96000, 800}, {100, 800},   {7999, 800},
                            {250, 800},   {1000000, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(start_music(c.rate));
    const std::vector<int16_t> expected = reference_song(c.rate, c.rows);
    EXPECT_EQ(render(static_cast<int64_t>(expected.size()), 2756), expected);
  }
}

// 200 seconds in the device's usual requests: every call leaves the row count
// and the sample count in step, the state is that of the row reached, and at
// rates that are multiples of 100 Hz the song repeats every 46.08 s exactly.
TEST_F(Mixer, LongRunKeepsRowsAndSamplesInStep) {
  for (const int rate : {44100, 48000, 22050}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    const int32_t r = row_length();
    const int64_t total = 200 * static_cast<int64_t>(rate);
    std::vector<int16_t> stream;
    stream.reserve(static_cast<std::size_t>(total) + 2756);
    while (static_cast<int64_t>(stream.size()) < total) {
      take(2756, stream);
      const int64_t generated = static_cast<int64_t>(stream.size()) + mix_count;
      ASSERT_EQ(generated % r, 0);
      expect_state_of_row(static_cast<int32_t>(generated / r));
    }

    // At multiples of 100 Hz the period is counted in time, 46.08 s, so any
    // drift of rows against samples would show.
    const int64_t period = rate % 100 == 0 ? 4608 * static_cast<int64_t>(rate) / 100
                                           : SONG_ROWS * static_cast<int64_t>(r);
    for (int64_t i = period; i < total; ++i)
      ASSERT_EQ(stream[static_cast<std::size_t>(i)], stream[static_cast<std::size_t>(i - period)])
          << i;
  }
}

}  // namespace
