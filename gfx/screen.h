// The 8-bit screen: the one surface every drawer writes into, the demo palette
// and the two whole-screen fills.
//
// Pixel (x, y) is the byte at screen->pixels + y * screen->pitch + x, one
// palette index per byte. The pitch may exceed the width: drawers step rows by
// the pitch and never write past screen_w bytes of a row.
#pragma once

#include <SDL.h>
#include <cstdint>

inline constexpr uint8_t GLYPH_COLOUR = 122;  // palette index of every glyph box

extern SDL_Surface* screen;  // the video surface; replaced by every mode set
extern int screen_w;         // width in pixels: 320, 640 (default) or 1280
extern int screen_h;         // height in pixels: 200, 480 (default) or 720

// The demo palette's colour for one index (its fourth byte is 0).
SDL_Color palette_colour(int index);
// Applies all 256 colours of the demo palette to `screen`.
void set_palette();
// Fills the whole screen with index 0.
void clear_screen();
// The backdrop's fill colour at a time: 130 + 2 * (centis mod 48).
uint8_t backdrop_colour(int centis);
// Fills the whole screen with the backdrop colour of `centis`.
void fill_backdrop(int centis);
