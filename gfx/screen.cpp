// The screen globals and the two whole-screen fills. The fills write each
// row's screen_w bytes and leave the pitch's padding alone.
#include "gfx/screen.h"

#include <cstring>

Screen screen;
int screen_w = video_modes[DEFAULT_VIDEO_MODE].w;
int screen_h = video_modes[DEFAULT_VIDEO_MODE].h;

void fill_screen(uint8_t index) {
  uint8_t* row = screen.pixels;
  for (int y = 0; y < screen_h; ++y, row += screen.pitch)
    std::memset(row, index, static_cast<std::size_t>(screen_w));
}

void clear_screen() { fill_screen(0); }

uint8_t backdrop_colour(int centis) {
  return static_cast<uint8_t>(130 + 2 * (centis % 48));
}

void fill_backdrop(int centis) { fill_screen(backdrop_colour(centis)); }
