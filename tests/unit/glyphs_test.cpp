// The font table, the box filler's clipping and the glyph geometry, checked on
// canvases whose pitch is wider than the width, against a slow reference.
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <random>

#include "unit/glyph_canvas.h"

namespace {

// One expected glyph. The bits are combined with OR, so their order within a row doesn't matter,
// but the rows themselves must follow the character codes from 32 without a gap.
struct FontRow {
  int code;
  std::initializer_list<int> lit_bits;
};

// The font written out as lit bars, an independent reading of the hex codes.
const FontRow font_rows[] = {
    {' ', {}},
    {'!', {0, 1, 2, 4, 5, 6, 10, 11}},
    {'"', {2, 4}},
    {'#', {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {'$', {0, 1, 2, 3, 5, 6, 8, 9, 10, 11}},
    {'%', {0, 4, 5, 6, 7, 11}},
    {'&', {1, 2, 4, 5}},
    {'\'', {4, 6}},
    {'(', {0, 1, 2, 7, 10, 11}},
    {')', {0, 1, 4, 9, 10, 11}},
    {'*', {2, 3, 4, 5, 6, 7, 8, 9}},
    {'+', {3, 5, 6, 8}},
    {',', {9, 11}},
    {'-', {5, 6}},
    {'.', {10, 11}},
    {'/', {4, 5, 6, 7}},
    {'0', {0, 1, 2, 4, 7, 9, 10, 11}},
    {'1', {3, 8}},
    {'2', {0, 1, 4, 5, 6, 7, 10, 11}},
    {'3', {0, 1, 4, 6, 9, 10, 11}},
    {'4', {2, 4, 5, 6, 9}},
    {'5', {0, 1, 2, 5, 6, 9, 10, 11}},
    {'6', {0, 1, 2, 5, 6, 7, 9, 10, 11}},
    {'7', {0, 1, 2, 4, 9}},
    {'8', {0, 1, 2, 4, 5, 6, 7, 9, 10, 11}},
    {'9', {0, 1, 2, 4, 5, 6, 9, 10, 11}},
    {':', {0, 1, 10, 11}},
    {';', {0, 1, 9, 11}},
    {'<', {1, 3, 5, 8, 11}},
    {'=', {0, 1, 10, 11}},
    {'>', {0, 3, 6, 8, 10}},
    {'?', {0, 1, 4, 5, 6, 10, 11}},
    {'@', {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}},
    {'A', {0, 1, 2, 4, 5, 6, 7, 9}},
    {'B', {0, 2, 3, 5, 6, 7, 9, 10, 11}},
    {'C', {0, 1, 2, 4, 7, 10, 11}},
    {'D', {4, 5, 6, 7, 9, 10, 11}},
    {'E', {0, 1, 2, 5, 7, 10, 11}},
    {'F', {0, 1, 2, 5, 7}},
    {'G', {0, 1, 2, 6, 7, 9, 10, 11}},
    {'H', {2, 4, 5, 6, 7, 9}},
    {'I', {0, 1, 3, 8, 10, 11}},
    {'J', {4, 7, 9, 10, 11}},
    {'K', {1, 2, 3, 5, 6, 7, 9}},
    {'L', {0, 2, 7, 10, 11}},
    {'M', {0, 1, 2, 3, 4, 7, 9}},
    {'N', {0, 1, 2, 4, 7, 9}},
    {'O', {0, 1, 2, 4, 7, 9, 10, 11}},
    {'P', {0, 1, 2, 4, 5, 6, 7}},
    {'Q', {0, 1, 2, 4, 7, 8, 9, 10, 11}},
    {'R', {0, 1, 2, 4, 5, 6, 7, 8, 11}},
    {'S', {0, 1, 2, 5, 6, 9, 10, 11}},
    {'T', {0, 1, 2, 3, 4, 8}},
    {'U', {2, 4, 7, 9, 10, 11}},
    {'V', {2, 4, 5, 8, 9, 11}},
    {'W', {2, 4, 7, 8, 9, 10, 11}},
    {'X', {3, 4, 5, 6, 7, 8}},
    {'Y', {2, 4, 5, 6, 8}},
    {'Z', {0, 1, 4, 5, 6, 7, 10, 11}},
    {'[', {}},
    {'\\', {}},
    {']', {}},
    {'^', {}},
    {'_', {}},
};

// The sizes are asserted equal first, because the loop then indexes font_table by the position in
// font_rows; a shorter table would be read past its end.
TEST(FontTable, EveryCharacterLightsItsBars) {
  ASSERT_EQ(std::size(font_rows), font_table.size());
  for (size_t i = 0; i < std::size(font_rows); ++i) {
    const FontRow& row = font_rows[i];
    ASSERT_EQ(row.code, static_cast<int>(32 + i));
    GlyphCode expected = 0;
    // Each listed bit sets one bit of the code: '-' lists 5 and 6, giving 0x20 | 0x40 = 0x60.
    for (int bit : row.lit_bits) expected |= static_cast<GlyphCode>(1u << bit);
    EXPECT_EQ(font_table[i], expected) << "character " << static_cast<char>(row.code);
    // The lookup by character must agree with the raw table entry, which checks its offset of 32
    // as well as the data.
    EXPECT_EQ(glyph_code(static_cast<unsigned char>(row.code)), expected);
  }
}

// The table covers codes 32 to 95, so 31 and 96 are its nearest neighbours. Small letters are
// blank rather than folded to capitals, and the codes from 128 up would turn negative if they
// passed through a signed char.
TEST(FontTable, CharactersOutsideTheTableAreBlank) {
  for (int c : {0, 10, 31, 96, int{'a'}, int{'z'}, 127, 128, 200, 255})
    EXPECT_EQ(glyph_code(static_cast<unsigned char>(c)), 0) << "code " << c;
}

// Both checks are needed: lit_area looks only at visible pixels, guards_intact only at the bytes
// around them. A row one byte too long would land in the 13 padding bytes and leave the count at
// 851.
TEST(FillBox, ExactlyTheScreenFillsEveryVisiblePixelAndNoMore) {
  Canvas c = make_canvas(37, 23);
  draw_into(c);
  fill_box(0, 0, 37, 23);
  EXPECT_EQ(lit_area(c).count, 37 * 23);
  EXPECT_TRUE(guards_intact(c));
}

// The fields stand in the argument order of fill_box and paint_box, top before left.
struct BoxCase {
  const char* name;
  int32_t top, left, width, height;
};

// Boxes reaching past each edge, past corners, and lying wholly outside, on a
// 40 x 30 canvas; also degenerate and extreme boxes that must not overflow.
const BoxCase box_cases[] = {
    {"inside", 5, 7, 10, 4},
    {"past left", 3, -6, 10, 5},
    {"past right", 3, 35, 10, 5},
    {"past top", -4, 8, 6, 9},
    {"past bottom", 26, 8, 6, 9},
    {"past every edge", -3, -3, 50, 40},
    {"top-left corner", -2, -2, 4, 4},
    {"bottom-right corner", 28, 38, 4, 4},
    {"one pixel at the last column", 0, 39, 1, 1},
    {"one pixel at the last row", 29, 0, 1, 1},
    {"wholly left", 0, -10, 10, 30},
    {"wholly right", 0, 40, 10, 30},
    {"wholly above", -5, 0, 40, 5},
    {"wholly below", 30, 0, 40, 5},
    {"far left", 0, INT32_MIN, 100, 30},
    {"far right", 0, INT32_MAX, INT32_MAX, 30},
    {"far above", INT32_MIN, 0, 40, INT32_MAX},
    {"far below", INT32_MAX, 0, 40, INT32_MAX},
    {"everything", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
    {"zero width", 5, 5, 0, 5},
    {"zero height", 5, 5, 5, 0},
    {"negative width", 5, 20, -5, 5},
    {"negative height", 20, 5, 5, -5},
};

// The reference adds in 64 bits, so its far edges can't wrap. "past left" starts at column -6 and
// is 10 wide, leaving columns 0 to 3. "everything" ends at INT32_MIN + INT32_MAX = -1 in both
// directions, so it lights nothing.
TEST(FillBox, ClipsExactlyAtEveryEdge) {
  for (const BoxCase& box : box_cases) {
    Canvas drawn = make_canvas(40, 30);
    Canvas expected = make_canvas(40, 30);
    // Only the drawn canvas becomes the screen; paint_box writes straight into the canvas it is
    // given.
    draw_into(drawn);
    fill_box(box.top, box.left, box.width, box.height);
    paint_box(expected, box.top, box.left, box.width, box.height);
    EXPECT_EQ(first_difference(drawn, expected), "") << box.name;
    EXPECT_TRUE(guards_intact(drawn)) << box.name;
  }
}

// Rows are written with stores of several sizes chosen by the width: every
// width from nothing to past the longest short row, at every start column of a
// pitch-padded canvas, changes exactly the box's bytes.
TEST(FillBox, EveryRowWidthAtEveryColumnChangesExactlyTheBox) {
  // The left loop runs up to width - box_width inclusive, so a box of width 0 is also tried at
  // column 100, one past the last.
  constexpr int width = 100;
  for (int box_width = 0; box_width <= width; ++box_width) {
    for (int left = 0; left + box_width <= width; ++left) {
      // Fresh canvases for every box keep an earlier fill from hiding a byte that this one missed.
      Canvas drawn = make_canvas(width, 3);
      Canvas expected = make_canvas(width, 3);
      draw_into(drawn);
      // The box is the middle row of three, so a store that runs too far either way shows up in
      // the comparison.
      fill_box(1, left, box_width, 1);
      paint_box(expected, 1, left, box_width, 1);
      ASSERT_EQ(first_difference(drawn, expected), "") << box_width << " at " << left;
      ASSERT_TRUE(guards_intact(drawn)) << box_width << " at " << left;
    }
  }
}

// The oversized box is cut to whichever canvas is current. If the size from the first call were
// kept, the second canvas would have 200 lit pixels instead of 360.
TEST(FillBox, ReadsTheScreenAtEveryCall) {
  Canvas first = make_canvas(20, 10);
  Canvas second = make_canvas(30, 12);
  draw_into(first);
  fill_box(0, 0, 100, 100);
  draw_into(second);
  fill_box(0, 0, 100, 100);
  EXPECT_EQ(lit_area(first).count, 20 * 10);
  EXPECT_EQ(lit_area(second).count, 30 * 12);
  EXPECT_TRUE(guards_intact(first));
  EXPECT_TRUE(guards_intact(second));
}

// Bit 8 is segment 3 of row 1: its bar row starts at 60 - 24 + 17 = 53, so the vertical starts at
// 54, at column 40 - 24 + 18 = 34, and is 3 * 8 - 2 = 22 high.
struct SegmentCase {
  int bit;
  int top, left, width, height;
};

// u = 12, v = 8 at x = 40, y = 60: every bar and vertical on its own, the
// unused high bits following the same pattern.
const SegmentCase segment_cases[] = {
    {0, 36, 17, 22, 8},  {1, 36, 41, 22, 8},  {2, 37, 16, 12, 22},
    {3, 37, 34, 12, 22}, {4, 37, 52, 12, 22}, {5, 53, 17, 22, 8},
    {6, 53, 41, 22, 8},  {7, 54, 16, 12, 22}, {8, 54, 34, 12, 22},
    {9, 54, 52, 12, 22}, {10, 70, 17, 22, 8}, {11, 70, 41, 22, 8},
    {12, 71, 16, 12, 22}, {13, 71, 34, 12, 22}, {14, 71, 52, 12, 22},
    {15, 87, 17, 22, 8},
};

TEST(DrawGlyph, EachSegmentIsItsBox) {
  for (const SegmentCase& s : segment_cases) {
    Canvas c = make_canvas(120, 120);
    draw_into(c);
    draw_glyph(40, 60, static_cast<GlyphCode>(1u << s.bit), 12, 8);
    const LitArea a = lit_area(c);
    EXPECT_EQ(a.top, s.top) << "bit " << s.bit;
    EXPECT_EQ(a.left, s.left) << "bit " << s.bit;
    EXPECT_EQ(a.right - a.left + 1, s.width) << "bit " << s.bit;
    EXPECT_EQ(a.bottom - a.top + 1, s.height) << "bit " << s.bit;
    // The bounds alone would accept a box with holes; a count equal to width times height shows
    // that it is solid.
    EXPECT_EQ(a.count, int64_t{s.width} * s.height) << "bit " << s.bit;
    EXPECT_TRUE(guards_intact(c));
  }
}

// The outer verticals run from x - 2u = 16 to x + 2u - 1 = 63, which is 48 columns. The rows run
// from y - 3v = 36 to the end of the third bar, 70 + 8 - 1 = 77, which is 5 * 8 + 2 = 42 rows.
TEST(DrawGlyph, AFontGlyphSpansFourUnitsByFiveUnitsAndTwoRows) {
  Canvas c = make_canvas(120, 120);
  draw_into(c);
  draw_glyph(40, 60, glyph_code('#'), 12, 8);
  const LitArea a = lit_area(c);
  EXPECT_EQ(a.left, 16);
  EXPECT_EQ(a.right, 63);
  EXPECT_EQ(a.top, 36);
  EXPECT_EQ(a.bottom, 77);
  // The two-column gap between the halves of the top bar.
  EXPECT_EQ(pixel(c, 38, 36), GLYPH_COLOUR);
  // The gap can only be seen on row 36: the verticals start one row lower, and there the middle
  // one covers columns 34 to 45.
  EXPECT_NE(pixel(c, 39, 36), GLYPH_COLOUR);
  EXPECT_NE(pixel(c, 40, 36), GLYPH_COLOUR);
  EXPECT_EQ(pixel(c, 41, 36), GLYPH_COLOUR);
  EXPECT_TRUE(guards_intact(c));
}

TEST(DrawGlyph, CodeZeroDrawsNothing) {
  Canvas c = make_canvas(60, 60);
  draw_into(c);
  for (unsigned char ch : {' ', '[', '\\', ']', '^', '_'})
    draw_glyph(30, 30, glyph_code(ch), 5, 5);
  EXPECT_EQ(lit_area(c).count, 0);
  EXPECT_TRUE(guards_intact(c));
}

TEST(DrawGlyph, SmallUnits) {
  const int x = 30, y = 30;
  {  // Width unit 1: the half bars vanish, the verticals are one column wide.
    Canvas c = make_canvas(60, 60);
    draw_into(c);
    draw_glyph(x, y, glyph_code('#'), 1, 8);
    const LitArea a = lit_area(c);
    // With no bars left, the top is the first row of the upper verticals, one below y - 3v, and
    // the bottom is the last row of the lower ones, y + 15.
    EXPECT_EQ(a.top, y - 3 * 8 + 1);
    EXPECT_EQ(a.bottom, y - 8 + 2 + 3 * 8 - 3);
    for (int col = 0; col < 60; ++col) {
      const bool lit = pixel(c, col, y) == GLYPH_COLOUR;
      // The middle vertical starts at x - 2 + 3 / 2, which integer division makes x - 1. It
      // therefore touches the left one, and column x stays dark.
      EXPECT_EQ(lit, col == x - 2 || col == x - 1 || col == x + 1) << col;
    }
  }
  {  // Height unit 1: bars and verticals are each one row high.
    Canvas c = make_canvas(60, 60);
    draw_into(c);
    draw_glyph(x, y, glyph_code('#'), 12, 1);
    for (int row = 0; row < 60; ++row) {
      bool lit = false;
      for (int col = 0; col < 60; ++col) lit |= pixel(c, col, row) == GLYPH_COLOUR;
      // Glyph rows are 2v + 1 = 3 apart, each a bar with its verticals one row below, so y - 1 and
      // y + 2 stay dark. The third bar, at y + 3, has no verticals in '#'.
      const bool expected =
          row == y - 3 || row == y - 2 || row == y || row == y + 1 || row == y + 3;
      EXPECT_EQ(lit, expected) << "row " << row;
    }
  }
  for (int u : {0, 1, 5})
    for (int v : {0, 1, 5}) {
      // Keeps the five pairs in which at least one unit is 0.
      if (u != 0 && v != 0) continue;
      // A width or height unit of 0 leaves nothing visible.
      Canvas c = make_canvas(60, 60);
      draw_into(c);
      // With u = 0 the bars are -2 wide and the verticals 0 wide; with v = 0 the bars are 0 high
      // and the verticals -2 high. Negative sizes must therefore count as empty.
      draw_glyph(x, y, 0xFFFF, u, v);
      EXPECT_EQ(lit_area(c).count, 0) << "u " << u << " v " << v;
      EXPECT_TRUE(guards_intact(c));
    }
}

TEST(DrawGlyph, SharedCodesDrawIdenticalPixels) {
  // The first element spells out std::pair because the element type of the list can't be deduced
  // from bare braces.
  for (auto [a, b] : {std::pair{'0', 'O'}, {'2', 'Z'}, {'5', 'S'}, {':', '='}}) {
    Canvas first = make_canvas(50, 50);
    Canvas second = make_canvas(50, 50);
    draw_into(first);
    draw_glyph(25, 30, glyph_code(static_cast<unsigned char>(a)), 9, 6);
    draw_into(second);
    draw_glyph(25, 30, glyph_code(static_cast<unsigned char>(b)), 9, 6);
    EXPECT_EQ(first_difference(first, second), "") << a << " and " << b;
    // Two blank canvases would also be identical, so something must be lit.
    EXPECT_GT(lit_area(first).count, 0);
  }
}

TEST(DrawGlyph, AnchorsOffScreenClipBoxByBox) {
  // With units 9 and 7 the full code spans columns x - 18 to x + 17 and rows y - 21 to y + 30. An
  // anchor at column 55 thus still shows columns 37 to 39, while one at -20 ends at column -3 and
  // shows nothing.
  const int32_t anchors[][2] = {
      {-20, 15}, {55, 15}, {20, -25}, {20, 60}, {-3, -3}, {43, 33},
      {-1000, 15}, {20, 1000}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
      {INT32_MAX, 15}, {20, INT32_MIN}};
  for (const auto& anchor : anchors) {
    Canvas drawn = make_canvas(40, 30);
    Canvas expected = make_canvas(40, 30);
    draw_into(drawn);
    draw_glyph(anchor[0], anchor[1], 0xFFFF, 9, 7);
    paint_glyph(expected, anchor[0], anchor[1], 0xFFFF, 9, 7);
    EXPECT_EQ(first_difference(drawn, expected), "")
        << "anchor " << anchor[0] << ", " << anchor[1];
    EXPECT_TRUE(guards_intact(drawn));
  }
}

// Products such as 3 * unit don't fit in 32 bits, so the reference works in 64. Huge positive
// units still light pixels: with u = INT32_MAX the left bars end at column x - 2 = 18 and the
// right ones start at 21. Negative units give negative sizes and light nothing.
TEST(DrawGlyph, HugeUnitsDoNotOverflow) {
  for (int32_t unit : {INT32_MAX, INT32_MIN, 1 << 30, -(1 << 30)}) {
    Canvas drawn = make_canvas(40, 30);
    Canvas expected = make_canvas(40, 30);
    draw_into(drawn);
    draw_glyph(20, 15, 0xFFFF, unit, 3);
    draw_glyph(20, 15, 0xFFFF, 3, unit);
    paint_glyph(expected, 20, 15, 0xFFFF, unit, 3);
    paint_glyph(expected, 20, 15, 0xFFFF, 3, unit);
    EXPECT_EQ(first_difference(drawn, expected), "") << "unit " << unit;
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(DrawGlyph, MatchesTheReferencePainterOnRandomGlyphs) {
  // The fixed seed repeats the same rounds on every run with a given standard library; the mapping
  // done by uniform_int_distribution may differ between libraries.
  std::mt19937 random(624);
  auto in = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  for (int round = 0; round < 200; ++round) {
    Canvas drawn = make_canvas(in(1, 90), in(1, 70));
    // The size is copied rather than drawn again, since first_difference needs two canvases of
    // equal size and pitch.
    Canvas expected = make_canvas(drawn.w, drawn.h);
    draw_into(drawn);
    // Eight glyphs pile up on one canvas before the comparison. Both painters only ever set pixels
    // to one colour, so overlaps don't depend on order.
    for (int n = 0; n < 8; ++n) {
      const int x = in(-60, drawn.w + 60), y = in(-60, drawn.h + 60);
      // The full 16-bit range also reaches bits 12 to 15, which no character in the font uses.
      const auto code = static_cast<GlyphCode>(in(0, 0xFFFF));
      const int u = in(-2, 25), v = in(-2, 25);
      draw_glyph(x, y, code, u, v);
      paint_glyph(expected, x, y, code, u, v);
    }
    ASSERT_EQ(first_difference(drawn, expected), "") << "round " << round;
    ASSERT_TRUE(guards_intact(drawn));
  }
}

}  // namespace
