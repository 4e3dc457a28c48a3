// Presenting for the page: the 8-bit screen turned into the RGBA pixels of an
// ImageData, through the demo palette as 256 ready words.
#pragma once

#include <SDL.h>

#include <cstdint>

// Writes screen.w * screen.h RGBA pixels (red in the lowest byte, opaque) of
// `screen` to `rgba`, rows packed at the screen's width.
void present_rgba(const SDL_Surface& screen, uint32_t* rgba);
// The demo palette's colour for `index` as 0xRRGGBB.
uint32_t palette_hex(int index);
