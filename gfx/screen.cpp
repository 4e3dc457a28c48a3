// The screen globals, the palette handed to SDL and the two whole-screen
// fills. The fills write each row's screen_w bytes and leave the pitch's
// padding alone, on any surface, locked or not.
#include "gfx/screen.h"

#include <cstring>

SDL_Surface* screen = nullptr;
int screen_w = video_modes[DEFAULT_VIDEO_MODE].w;
int screen_h = video_modes[DEFAULT_VIDEO_MODE].h;

SDL_Color palette_colour(int index) {
  const Rgb c = palette_rgb[static_cast<uint8_t>(index)];
  return SDL_Color{c.r, c.g, c.b, 0};
}

void set_palette() {
  std::array<SDL_Color, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = palette_colour(i);
  SDL_SetColors(screen, colours.data(), 0, 256);
}

void fill_screen(uint8_t index) {
  auto* row = static_cast<uint8_t*>(screen->pixels);
  for (int y = 0; y < screen_h; ++y, row += screen->pitch)
    std::memset(row, index, static_cast<std::size_t>(screen_w));
}

void clear_screen() { fill_screen(0); }

uint8_t backdrop_colour(int centis) {
  return static_cast<uint8_t>(130 + 2 * (centis % 48));
}

void fill_backdrop(int centis) { fill_screen(backdrop_colour(centis)); }
