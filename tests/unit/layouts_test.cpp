// The four text layouts in the three video modes: where glyphs land and at
// what size, compared with a slow reference painter, and the built-in texts.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/credits.h"
#include "gfx/layouts.h"
#include "gfx/scroller.h"
#include "unit/glyph_canvas.h"

namespace {

// The derived values of each video mode, as the layouts must compute them.
struct Mode {
  int w, h;
  int block_x, block_y, advance, unit_u, unit_v;  // block and centred line
  int centre_row, one_char_x;
  int spacing, scroll_u, scroll_row, scroll_v_max;
  int credits_x, line_step, credits_advance, credits_u, credits_v;
};

const Mode modes[] = {
    {320, 200, 20, 25, 32, 6, 4, 100, 136, 40, 6, 150, 18, 13, 25, 24, 5, 3},
    {640, 480, 40, 60, 64, 12, 8, 240, 272, 80, 13, 360, 45, 26, 60, 49, 10, 8},
    {1280, 720, 80, 90, 128, 25, 16, 360, 544, 160, 26, 540, 67, 53, 90, 98, 21, 12},
};

const Mode& vga = modes[1];

std::string mode_name(const Mode& m) {
  return std::to_string(m.w) + "x" + std::to_string(m.h);
}

std::vector<std::string> credits_lines() {
  std::vector<std::string> lines(1);
  for (const char* p = credits_text; *p; ++p) {
    if (*p == '\n')
      lines.emplace_back();
    else
      lines.back() += *p;
  }
  return lines;
}

TEST(Texts, ScrollTextIsItsCharactersThenZeros) {
  const std::string text(scroll_text.data(), SCROLL_TEXT_LENGTH);
  EXPECT_EQ(text.find_first_not_of(' '), 9u);
  EXPECT_EQ(text.substr(9, 10), "HI THERE !");
  EXPECT_EQ(text.find_last_not_of(' '), 98u);
  EXPECT_EQ(text.substr(92, 7), "8K624 !");
  EXPECT_EQ(text.find('\0'), std::string::npos);
  for (size_t i = SCROLL_TEXT_LENGTH; i < scroll_text.size(); ++i)
    EXPECT_EQ(scroll_text[i], '\0') << "byte " << i;
}

TEST(Texts, CreditsHaveFortyFourLines) {
  const std::vector<std::string> lines = credits_lines();
  ASSERT_EQ(lines.size(), 44u);
  size_t longest = 0, empty = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
    empty += line.empty();
    for (char ch : line) EXPECT_TRUE(ch >= 32 && ch <= 90) << line;
  }
  EXPECT_EQ(longest, 13u);
  EXPECT_EQ(empty, 11u);
  EXPECT_EQ(lines.front(), "THAT'S ALL");
  EXPECT_EQ(lines[11], "SUPERB TUNE !");
  EXPECT_EQ(lines.back(), "VELK 1998");
  for (size_t i = 39; i < 43; ++i) EXPECT_EQ(lines[i], "") << i;
}

TEST(TextBlock, StartsAtTheBlockOriginAndBreaksLines) {
  for (const Mode& m : modes) {
    Canvas drawn = make_canvas(m.w, m.h);
    Canvas expected = make_canvas(m.w, m.h);
    draw_into(drawn);
    // Two breaks leave one empty line; any control code breaks; a byte above
    // 127 is a blank character, not a break.
    draw_text_block("AB\n\nC\tD\xC8" "E");
    paint_line(expected, m.block_x, m.block_y, m.advance, "AB", m.unit_u, m.unit_v);
    paint_line(expected, m.block_x, m.block_y + 2 * m.advance, m.advance, "C",
               m.unit_u, m.unit_v);
    paint_line(expected, m.block_x, m.block_y + 3 * m.advance, m.advance, "D E",
               m.unit_u, m.unit_v);
    EXPECT_EQ(first_difference(drawn, expected), "") << mode_name(m);
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(TextBlock, TenCharactersEndOnTheLastColumn) {
  Canvas c = make_canvas(vga.w, vga.h);
  draw_into(c);
  draw_text_block("HHHHHHHHHH");
  const LitArea a = lit_area(c);
  EXPECT_EQ(a.left, 40 - 24);
  EXPECT_EQ(a.right, 639);
  EXPECT_TRUE(guards_intact(c));
}

TEST(CentredText, StartColumnDependsOnLength) {
  struct Case {
    const Mode* mode;
    const char* text;
    int first_x;
  };
  const Case cases[] = {
      {&modes[0], "W", modes[0].one_char_x}, {&modes[1], "W", modes[1].one_char_x},
      {&modes[2], "W", modes[2].one_char_x}, {&vga, "WORD", 200},
      {&vga, "SEVENCH", 320 - 3 * 64},       {&vga, "NINE CHAR", 80},
  };
  for (const Case& k : cases) {
    const Mode& m = *k.mode;
    Canvas drawn = make_canvas(m.w, m.h);
    Canvas expected = make_canvas(m.w, m.h);
    draw_into(drawn);
    draw_centred_text(k.text);
    paint_line(expected, k.first_x, m.centre_row, m.advance, k.text, m.unit_u,
               m.unit_v);
    EXPECT_EQ(first_difference(drawn, expected), "") << mode_name(m) << " " << k.text;
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(CentredText, ControlCodesAreCharactersNotBreaks) {
  Canvas drawn = make_canvas(vga.w, vga.h);
  Canvas expected = make_canvas(vga.w, vga.h);
  draw_into(drawn);
  draw_centred_text("A\nB");
  paint_line(expected, 320 - 3 * 64 * 4 / 8, 240, 64, "A B", 12, 8);
  EXPECT_EQ(first_difference(drawn, expected), "");
}

TEST(Layouts, EmptyTextsDrawNothing) {
  for (const Mode& m : modes) {
    Canvas c = make_canvas(m.w, m.h);
    draw_into(c);
    draw_text_block("");
    draw_centred_text("");
    draw_text_block("\n\n\n");
    EXPECT_EQ(lit_area(c).count, 0) << mode_name(m);
    EXPECT_TRUE(guards_intact(c));
  }
}

TEST(Layouts, AVeryLongTextIsClippedNotOverflowed) {
  const std::string long_text(3'000'000, 'X');
  Canvas drawn = make_canvas(vga.w, vga.h);
  Canvas expected = make_canvas(vga.w, vga.h);
  draw_into(drawn);
  // The centred line starts 72 million columns left of the screen and crosses
  // it; the block shows ten glyphs and runs off the right edge.
  draw_centred_text(long_text.c_str());
  draw_text_block(long_text.c_str());
  paint_line(expected, 320 - 72000024, 240, 64, long_text, 12, 8);
  paint_line(expected, 40, 60, 64, std::string(10, 'X'), 12, 8);
  EXPECT_EQ(first_difference(drawn, expected), "");
}

TEST(Scroller, NothingVisibleWhileSpacesOrFlat) {
  // t = 0 and 8 show the leading spaces; t = 24 and 168 have height unit 0;
  // from character 99 on the text is spaces, and past its end reads as spaces.
  for (const Mode& m : modes)
    for (int t : {0, 8, 24, 168, 16 * 99, 16 * 100 + 7, 16 * 109, 16 * 500, INT_MAX,
                  -1, -16 * 9, INT_MIN}) {
      Canvas c = make_canvas(m.w, m.h);
      draw_into(c);
      draw_scroller(t);
      EXPECT_EQ(lit_area(c).count, 0) << mode_name(m) << " t " << t;
      EXPECT_TRUE(guards_intact(c));
    }
}

TEST(Scroller, NineGlyphsSlideAndBounce) {
  struct Case {
    int t, first;
    int x0[3];  // per mode
    int v[3];
  };
  const Case cases[] = {
      {144, 9, {0, 0, 0}, {18, 45, 67}},       // tallest, no slide
      {152, 9, {-20, -40, -80}, {12, 30, 45}},  // half a step along
      {16 * 95 + 15, 95, {-37, -75, -150}, {17, 43, 64}},  // the last frame
  };
  for (const Case& k : cases)
    for (int i = 0; i < 3; ++i) {
      const Mode& m = modes[i];
      Canvas drawn = make_canvas(m.w, m.h);
      Canvas expected = make_canvas(m.w, m.h);
      draw_into(drawn);
      draw_scroller(k.t);
      paint_line(expected, k.x0[i], m.scroll_row, m.spacing,
                 std::string(scroll_text.data() + k.first, 9), m.scroll_u, k.v[i]);
      EXPECT_EQ(first_difference(drawn, expected), "")
          << mode_name(m) << " t " << k.t;
      EXPECT_TRUE(guards_intact(drawn));
    }
}

TEST(CreditsRoll, EntersAtTheBottomRow) {
  Canvas c = make_canvas(vga.w, vga.h);
  draw_into(c);
  draw_credits_roll(0);  // first line anchored on row 480
  draw_credits_roll(1);  // still row 480
  EXPECT_EQ(lit_area(c).count, 0);
  draw_credits_roll(2);  // row 479: the first line is drawn, its top showing
  Canvas expected = make_canvas(vga.w, vga.h);
  paint_line(expected, 26, 479, 49, "THAT'S ALL", 10, 8);
  EXPECT_EQ(first_difference(c, expected), "");
}

TEST(CreditsRoll, LinesAreAnEighthOfTheHeightApart) {
  for (const Mode& m : modes) {
    // At t = 256 the first line is anchored on the middle row.
    Canvas drawn = make_canvas(m.w, m.h);
    Canvas expected = make_canvas(m.w, m.h);
    draw_into(drawn);
    draw_credits_roll(256);
    const std::vector<std::string> lines = credits_lines();
    for (int i = 0; m.h / 2 + i * m.line_step < m.h; ++i)
      paint_line(expected, m.credits_x, m.h / 2 + i * m.line_step, m.credits_advance,
                 lines[i], m.credits_u, m.credits_v);
    EXPECT_EQ(first_difference(drawn, expected), "") << mode_name(m);
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(CreditsRoll, TheLastFrameShowsOnlyTheLastLine) {
  // The show's last frame is at centis 9215, 3071 after the roll began.
  Canvas drawn = make_canvas(vga.w, vga.h);
  Canvas expected = make_canvas(vga.w, vga.h);
  draw_into(drawn);
  draw_credits_roll(9215 - 6144);
  paint_line(expected, 26, 181, 49, "VELK 1998", 10, 8);
  EXPECT_EQ(first_difference(drawn, expected), "");
}

TEST(CreditsRoll, TheLongestLineFitsEveryMode) {
  const int rightmost[] = {310, 633, 1270};  // the 13th glyph's right vertical
  const int leftmost[] = {3, 6, 11};
  for (int i = 0; i < 3; ++i) {
    const Mode& m = modes[i];
    Canvas c = make_canvas(m.w, m.h);
    draw_into(c);
    for (int t = 0; t < 3072; t += 4) draw_credits_roll(t);
    const LitArea a = lit_area(c);
    EXPECT_EQ(a.right, rightmost[i]) << mode_name(m);
    EXPECT_EQ(a.left, leftmost[i]) << mode_name(m);
    EXPECT_TRUE(guards_intact(c));
  }
}

TEST(CreditsRoll, FarTimesDrawNothing) {
  for (int t : {-1, -1000, INT_MIN, 100000, INT_MAX}) {
    Canvas c = make_canvas(vga.w, vga.h);
    draw_into(c);
    draw_credits_roll(t);
    EXPECT_EQ(lit_area(c).count, 0) << "t " << t;
    EXPECT_TRUE(guards_intact(c));
  }
}

}  // namespace
