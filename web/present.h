// Presenting for the page: the 8-bit screen turned into the RGBA pixels of an
// ImageData, through the demo palette as 256 ready words.
#pragma once

#include <cstdint>

#include "gfx/screen.h"

// Writes w * h RGBA pixels (red in the lowest byte, opaque) of `picture` to
// `rgba`, rows packed at the width.
void present_rgba(const Screen& picture, int w, int h, uint32_t* rgba);
// The demo palette's colour for `index` as 0xRRGGBB.
uint32_t palette_hex(int index);
