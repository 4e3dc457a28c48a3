// The title logo's wobbling units and the title counter's digits, prefix and
// jitter, compared with a slow reference painter; the counter's one random draw.
#include <cstdlib>
#include <set>
#include <string>

#include "base/random.h"
#include "gfx/counter.h"
#include "gfx/logo.h"
#include "unit/glyph_canvas.h"

namespace {

struct LogoCase {
  int centis;
  int u;
  int units[4];  // the wobbling unit of V, E, L, K
};

// Worked out by hand from u + u * sin(centis * rate + 3), truncated.
const LogoCase logo_cases[] = {
    {0, 8, {9, 9, 9, 9}},       {0, 16, {18, 18, 18, 18}},
    {0, 32, {36, 36, 36, 36}},  {17, 16, {0, 0, 0, 1}},  // three vanish
    {40, 16, {26, 30, 31, 31}},  // E and L reach above row 0
    {250, 16, {20, 3, 31, 3}},   {1000, 32, {51, 28, 17, 59}},
};

TEST(Logo, FourGlyphsWobbleOnTheGrid) {
  for (const LogoCase& k : logo_cases) {
    const int u = k.u;
    Canvas drawn = make_canvas(40 * u, 30 * u);
    Canvas expected = make_canvas(drawn.w, drawn.h);
    draw_into(drawn);
    logo_unit = u;
    draw_logo(k.centis);
    paint_glyph(expected, 6 * u, 4 * u, glyph_code('V'), k.units[0], u);
    paint_glyph(expected, 14 * u, 4 * u, glyph_code('E'), u, k.units[1]);
    paint_glyph(expected, 22 * u, 4 * u, glyph_code('L'), u, k.units[2]);
    paint_glyph(expected, 30 * u, 4 * u, glyph_code('K'), k.units[3], u);
    EXPECT_EQ(first_difference(drawn, expected), "")
        << "centis " << k.centis << " u " << u;
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(Logo, CentresAtVgaSize) {
  Canvas c = make_canvas(640, 480);
  draw_into(c);
  logo_unit = 16;
  draw_logo(0);
  // V, with width unit 18, centred on column 96; all four on anchor row 64.
  const LitArea a = lit_area(c);
  EXPECT_EQ(a.left, 96 - 36);
  EXPECT_EQ(a.right, 480 + 35);
  EXPECT_EQ(a.top, 64 - 3 * 18);
}

// The counter at 640 x 480 (u = 16) as it must look for jitter j.
void paint_counter(Canvas& c, const std::string& digits, bool prefix, int j) {
  if (prefix) {
    paint_glyph(c, 192 + j, 336 + j, glyph_code('K'), 16, 16);
    paint_glyph(c, 352 + j, 336 + j, glyph_code('8'), 16, 16);
  }
  for (int i = 0; i < 3; ++i)
    paint_glyph(c, 128 + 160 * i + j, 240,
                glyph_code(static_cast<unsigned char>(digits[i])), 16, 16);
}

// The jitter the counter must use after srand(seed): from the first draw.
int jitter_after(unsigned seed, int u) {
  show_srand(seed);
  return (show_rand() % u) / 2;
}

struct CounterCase {
  int centis;
  const char* digits;
  bool prefix;
};

const CounterCase counter_cases[] = {
    {0, "000", false},     // before the count starts: held at zero
    {1536, "064", false},  // where the timeline first shows it
    {1600, "130", false}, {2051, "600", false}, {2052, "601", true},
    {2073, "623", true},   {2074, "624", true},  {3000, "624", true},
    {9215, "624", true},   {100000000, "624", true},
};

TEST(TitleCounter, CountsToTheTargetAndHolds) {
  unsigned seed = 1;
  for (const CounterCase& k : counter_cases) {
    const int j = jitter_after(++seed, 16);
    Canvas drawn = make_canvas(640, 480);
    Canvas expected = make_canvas(640, 480);
    draw_into(drawn);
    logo_unit = 16;
    show_srand(seed);
    draw_title_counter(k.centis);
    paint_counter(expected, k.digits, k.prefix, j);
    EXPECT_EQ(first_difference(drawn, expected), "") << "centis " << k.centis;
    EXPECT_TRUE(guards_intact(drawn));
  }
}

TEST(TitleCounter, JitterTakesEveryValueFromZeroToSeven) {
  std::set<int> seen;
  for (unsigned seed = 0; seed < 200; ++seed) {
    const int j = jitter_after(seed, 16);
    seen.insert(j);
    Canvas drawn = make_canvas(640, 480);
    Canvas expected = make_canvas(640, 480);
    draw_into(drawn);
    logo_unit = 16;
    show_srand(seed);
    draw_title_counter(2100);
    paint_counter(expected, "624", true, j);
    ASSERT_EQ(first_difference(drawn, expected), "") << "seed " << seed;
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(TitleCounter, TakesExactlyOneDrawPerCall) {
  for (int u : {16, 8, 0}) {  // 0: a screen narrower than 40 columns
    Canvas c = make_canvas(640, 480);
    draw_into(c);
    logo_unit = u;
    show_srand(42);
    for (int centis : {1536, 2052, 5000}) draw_title_counter(centis);
    const int after = show_rand();
    show_srand(42);
    for (int i = 0; i < 3; ++i) (void)show_rand();
    EXPECT_EQ(after, show_rand()) << "u " << u;
    EXPECT_TRUE(guards_intact(c));
    if (u == 0) {
      EXPECT_EQ(lit_area(c).count, 0);
    }
  }
}

TEST(TitleCounter, ScalesWithTheUnit) {
  // 320 x 200, u = 8: digits on columns 64, 144, 224 of row 100, prefix on
  // 96 and 176 of row 148, all shifted by j from 0 to 3.
  const int j = jitter_after(7, 8);
  Canvas drawn = make_canvas(320, 200);
  Canvas expected = make_canvas(320, 200);
  draw_into(drawn);
  logo_unit = 8;
  show_srand(7);
  draw_title_counter(5000);
  paint_glyph(expected, 96 + j, 148 + j, glyph_code('K'), 8, 8);
  paint_glyph(expected, 176 + j, 148 + j, glyph_code('8'), 8, 8);
  paint_glyph(expected, 64 + j, 100, glyph_code('6'), 8, 8);
  paint_glyph(expected, 144 + j, 100, glyph_code('2'), 8, 8);
  paint_glyph(expected, 224 + j, 100, glyph_code('4'), 8, 8);
  EXPECT_EQ(first_difference(drawn, expected), "");
  EXPECT_TRUE(guards_intact(drawn));
}

}  // namespace
