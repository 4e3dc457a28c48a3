// The palette rule and the two whole-screen fills.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gfx/screen.h"

namespace {

struct TellingRow { int index, red, green, blue; };

constexpr std::array<TellingRow, 15> TELLING_ROWS{{
    {0, 1, 1, 32},      {1, 1, 0, 33},      {12, 0, 13, 44},
    {20, 1, 21, 52},    {64, 6, 65, 96},    {122, 13, 123, 154},
    {126, 14, 127, 158}, {127, 14, 126, 159}, {128, 140, 65, 48},
    {130, 138, 62, 47}, {160, 108, 49, 32}, {192, 76, 33, 16},
    {224, 44, 17, 0},   {240, 28, 9, 8},    {255, 13, 1, 15},
}};

TEST(Palette, TellingRows) {
  for (const TellingRow& row : TELLING_ROWS) {
    const SDL_Color c = palette_colour(row.index);
    EXPECT_EQ(c.r, row.red) << row.index;
    EXPECT_EQ(c.g, row.green) << row.index;
    EXPECT_EQ(c.b, row.blue) << row.index;
  }
}

TEST(Palette, NoComponentExceeds159) {
  for (int i = 0; i < 256; ++i) {
    const SDL_Color c = palette_colour(i);
    EXPECT_LE(c.r, 140);
    EXPECT_LE(c.g, 127);
    EXPECT_LE(c.b, 159);
  }
}

TEST(Palette, AppliedTwiceGivesTheSameColours) {
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 4, 8, 0, 0, 0, 0);
  ASSERT_NE(screen, nullptr);
  set_palette();
  const SDL_Palette* palette = screen->format->palette;
  std::vector<SDL_Color> first(palette->colors, palette->colors + 256);
  set_palette();
  for (int i = 0; i < 256; ++i) {
    const SDL_Color expected = palette_colour(i);
    EXPECT_EQ(palette->colors[i].r, expected.r);
    EXPECT_EQ(palette->colors[i].g, expected.g);
    EXPECT_EQ(palette->colors[i].b, expected.b);
    EXPECT_EQ(palette->colors[i].r, first[i].r);
  }
  SDL_FreeSurface(screen);
  screen = nullptr;
}

TEST(Backdrop, ColourCyclesOverTheEvenWarmIndices) {
  EXPECT_EQ(backdrop_colour(0), 130);
  EXPECT_EQ(backdrop_colour(1), 132);
  EXPECT_EQ(backdrop_colour(47), 224);
  EXPECT_EQ(backdrop_colour(48), 130);
  EXPECT_EQ(backdrop_colour(6143), 224);
}

TEST(Fills, CoverEveryVisiblePixelAndNothingBeyondTheWidth) {
  // 33 columns of 8-bit pixels get a pitch rounded up to 36.
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 33, 10, 8, 0, 0, 0, 0);
  ASSERT_NE(screen, nullptr);
  ASSERT_GT(screen->pitch, 33);
  screen_w = 33;
  screen_h = 10;
  auto* pixels = static_cast<uint8_t*>(screen->pixels);
  const int pitch = screen->pitch;
  for (int i = 0; i < pitch * 10; ++i) pixels[i] = 7;

  fill_backdrop(47);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < pitch; ++x)
      EXPECT_EQ(pixels[y * pitch + x], x < 33 ? 224 : 7);
  clear_screen();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < pitch; ++x)
      EXPECT_EQ(pixels[y * pitch + x], x < 33 ? 0 : 7);

  SDL_FreeSurface(screen);
  screen = nullptr;
  screen_w = 640;
  screen_h = 480;
}

}  // namespace
