// The message sequence: the texts, the selection by index, and the schedule
// and blinking that the timeline gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "shell/show.h"
#include "test_screen.h"
#include "text/messages.h"

namespace {

const std::array<std::string, 6> expected_texts{
    "WHERES THE\nDESIGN?\n\nWHERES THE\nATTITUDE?!",
    "NOTHING\nHAPPENED\nIN 1997",
    "PERHAPS\nIT IS TIME\nFOR A NEW\nPROPHECY?",
    "IN 1998,\nSCENE WILL\nDIE !!!!!",
    "PHONGBALLS\nWILL\nINVADE\nTHE WORLD",
    "HALUU OLLA\nAPPELSIINI",
};

// The index into message_texts that `text` is, or -1 for none.
int text_number(const char* text) {
  for (std::size_t i = 0; i < message_texts.size(); ++i)
    if (text == message_texts[i]) return static_cast<int>(i);
  return -1;
}

TEST(Messages, TextsAreExactAndFitTheBlock) {
  for (std::size_t i = 0; i < expected_texts.size(); ++i) {
    EXPECT_EQ(message_texts[i], expected_texts[i]) << "message " << i;
    int lines = 1, column = 0;
    for (const char* c = message_texts[i]; *c; ++c) {
      if (*c == '\n') {
        ++lines;
        column = 0;
      } else {
        EXPECT_LE(++column, 10) << "message " << i;
      }
    }
    EXPECT_LE(lines, 5) << "message " << i;
  }
}

TEST(Messages, NextMessageByIndex) {
  const std::array<int, 10> expected{0, 1, 2, 3, 4, 5, 5, -1, -1, -1};
  message_index = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(text_number(next_message()), expected[i]) << "index " << i;
    EXPECT_EQ(message_index, static_cast<int>(i) + 1);
  }
}

TEST(Messages, ScheduleFollowsTheTimeline) {
  struct Span {
    int first_tick, last_tick, message;  // -1: none selected
    bool in_force;                       // FX_MESSAGE among the active flags
  };
  const std::vector<Span> spans{
      {0, 447, -1, false},   {448, 511, 0, true},   {512, 575, 1, true},
      {576, 639, 2, true},   {640, 703, 3, true},   {704, 767, 4, true},
      {768, 895, 4, false},  {896, 961, 5, true},   {962, 1023, 5, true},
      {1024, 1536, 5, false},
  };
  reset_show();
  for (const Span& span : spans) {
    for (ticks = span.first_tick; ticks <= span.last_tick; ++ticks) {
      advance_timeline();
      ASSERT_EQ(text_number(current_message), span.message) << "tick " << ticks;
      ASSERT_EQ((active_fx & FX_MESSAGE) != 0, span.in_force) << "tick " << ticks;
      if (ticks < 448) {
        ASSERT_EQ(message_index, 0);
      }
    }
  }
  EXPECT_EQ(message_index, 7);
}

TEST(Messages, StalledFrameAdvancesOncePerEntryConsumed) {
  struct Stall {
    int before, after;  // the ticks of two frames in a row
    int index_before, index_after, shown;
  };
  const std::vector<Stall> stalls{
      {440, 520, 0, 2, 1},  // entries 5 and 6
      {700, 900, 4, 6, 5},  // entries 9 and 11, with 10 between them
  };
  for (const Stall& stall : stalls) {
    reset_show();
    ticks = stall.before;
    advance_timeline();
    EXPECT_EQ(message_index, stall.index_before);
    ticks = stall.after;
    advance_timeline();
    EXPECT_EQ(message_index, stall.index_after) << "stall to " << stall.after;
    EXPECT_EQ(text_number(current_message), stall.shown) << "stall to " << stall.after;
  }
}

// Glyph-coloured pixels drawn by the effects of one frame at `tick`.
int glyph_pixels_at(TestScreen& blank, int tick) {
  std::fill(blank.bytes.begin(), blank.bytes.end(), blank.fill);
  ticks = tick;
  centis = tick * 6;
  draw_effects();
  int count = 0;
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) count += blank.at(x, y) == GLYPH_COLOUR;
  return count;
}

TEST(Messages, BlinksOnTicksTwoAndThreeOfEveryFour) {
  TestScreen blank(320, 200);
  active_fx = FX_MESSAGE;  // nothing but the message, over a blank screen
  current_message = message_texts[0];
  std::vector<int> drawn;
  for (int tick = 448; tick < 464; ++tick) drawn.push_back(glyph_pixels_at(blank, tick));
  current_message = nullptr;  // what an eighth entry would select
  const int drawn_without_message = glyph_pixels_at(blank, 450);

  EXPECT_EQ(drawn_without_message, 0);
  // A drawer that draws nothing fails on every tick that shows the message.
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const int tick = 448 + static_cast<int>(i);
    EXPECT_EQ(drawn[i] > 0, tick % 4 >= 2) << "tick " << tick;
  }
}

}  // namespace
