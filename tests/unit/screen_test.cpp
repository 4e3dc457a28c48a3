// The palette rule and the two whole-screen fills.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <vector>

#include "demo/display.h"
#include "gfx/screen.h"

namespace {

struct TellingRow { int index, red, green, blue; };

// Below 128, blue is the index plus 32 and green is the index with its lowest bit flipped: 12
// gives 44 and 13. From 128 on, red is 268 minus the index: 160 gives 108. Rows 127 and 128 pin
// the jump between the two halves.
constexpr std::array<TellingRow, 15> TELLING_ROWS{{
    {0, 1, 1, 32},      {1, 1, 0, 33},      {12, 0, 13, 44},
    {20, 1, 21, 52},    {64, 6, 65, 96},    {122, 13, 123, 154},
    {126, 14, 127, 158}, {127, 14, 126, 159}, {128, 140, 65, 48},
    {130, 138, 62, 47}, {160, 108, 49, 32}, {192, 76, 33, 16},
    {224, 44, 17, 0},   {240, 28, 9, 8},    {255, 13, 1, 15},
}};

TEST(Palette, TellingRows) {
  for (const TellingRow& row : TELLING_ROWS) {
    const Rgb c = palette_rgb[static_cast<std::size_t>(row.index)];
    EXPECT_EQ(c.r, row.red) << row.index;
    EXPECT_EQ(c.g, row.green) << row.index;
    EXPECT_EQ(c.b, row.blue) << row.index;
  }
}

TEST(Palette, NoComponentExceeds159) {
  for (int i = 0; i < 256; ++i) {
    const Rgb c = palette_rgb[static_cast<std::size_t>(i)];
    // The limits are tight: red reaches 140 at index 128, green 127 at index 126 and blue 159 at
    // index 127.
    EXPECT_LE(c.r, 140);
    EXPECT_LE(c.g, 127);
    EXPECT_LE(c.b, 159);
  }
}

// The demo applies the palette to its SDL surface after every mode set.
TEST(Palette, AppliedTwiceGivesTheSameColours) {
  // A depth of 8 bits makes SDL give the surface a palette of 256 colours, which the loops below
  // rely on.
  SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 4, 8, 0, 0, 0, 0);
  ASSERT_NE(surface, nullptr);
  set_palette(surface);
  const SDL_Palette* palette = surface->format->palette;
  // A copy, since the second set_palette may write to the same colours. The palette itself belongs
  // to the surface and goes with it.
  std::vector<SDL_Color> first(palette->colors, palette->colors + 256);
  set_palette(surface);
  for (int i = 0; i < 256; ++i) {
    const Rgb expected = palette_rgb[static_cast<std::size_t>(i)];
    EXPECT_EQ(palette->colors[i].r, expected.r);
    EXPECT_EQ(palette->colors[i].g, expected.g);
    EXPECT_EQ(palette->colors[i].b, expected.b);
    EXPECT_EQ(palette->colors[i].r, first[i].r);
  }
  SDL_FreeSurface(surface);
}

// The colour is 130 + 2 * (centis mod 48): 47 gives 224, 48 starts again at 130, and 6143 = 127 *
// 48 + 47 gives 224.
TEST(Backdrop, ColourCyclesOverTheEvenWarmIndices) {
  EXPECT_EQ(backdrop_colour(0), 130);
  EXPECT_EQ(backdrop_colour(1), 132);
  EXPECT_EQ(backdrop_colour(47), 224);
  EXPECT_EQ(backdrop_colour(48), 130);
  EXPECT_EQ(backdrop_colour(6143), 224);
}

TEST(Fills, CoverEveryVisiblePixelAndNothingBeyondTheWidth) {
  // 33 columns in rows of 36 bytes.
  const int pitch = 36;
  // The preset 7 is a value neither fill writes, so a touched padding byte would show.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(pitch) * 10, 7);
  screen = {pixels.data(), pitch};
  screen_w = 33;
  screen_h = 10;

  fill_backdrop(47);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < pitch; ++x)
      EXPECT_EQ(pixels[y * pitch + x], x < 33 ? 224 : 7);
  // The visible pixels still hold 224 here, so the zeros can only come from this call.
  clear_screen();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < pitch; ++x)
      EXPECT_EQ(pixels[y * pitch + x], x < 33 ? 0 : 7);

  // The global screen points into the local pixels, which are about to be freed, so it is emptied
  // and the size put back to 640 x 480 for later tests.
  screen = {};
  screen_w = 640;
  screen_h = 480;
}

}  // namespace
