// The screen globals, the palette rule and the two fills.
//
// The palette reads each index as a signed shade: non-negative shades get a
// cold ramp (dark blue to cyan), negative ones a warm ramp (dark to red-brown).
#include "gfx/screen.h"

#include <array>
#include <cstdlib>

SDL_Surface* screen = nullptr;
int screen_w = 640;
int screen_h = 480;

SDL_Color palette_colour(int index) {
  const int s = index < 128 ? index : index - 256;
  SDL_Color c{};
  if (s >= 0) {
    c.r = static_cast<Uint8>(std::abs(s - 12) >> 3);
    c.g = static_cast<Uint8>(s ^ 1);
    c.b = static_cast<Uint8>(s + 32);
  } else {
    c.r = static_cast<Uint8>(12 - s);
    c.g = static_cast<Uint8>(((-s) >> 1) ^ 1);
    c.b = static_cast<Uint8>(std::abs(s + 32) >> 1);
  }
  return c;
}

void set_palette() {
  std::array<SDL_Color, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = palette_colour(i);
  SDL_SetColors(screen, colours.data(), 0, 256);
}

void clear_screen() { SDL_FillRect(screen, nullptr, 0); }

uint8_t backdrop_colour(int centis) {
  return static_cast<uint8_t>(130 + 2 * (centis % 48));
}

void fill_backdrop(int centis) {
  SDL_FillRect(screen, nullptr, backdrop_colour(centis));
}
