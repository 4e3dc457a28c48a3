// Segment glyphs: a character is a 16-bit mask of bars, each drawn as a filled
// axis-aligned box in GLYPH_COLOUR, around an anchor with a width and a height
// unit chosen by the caller.
//
// Bits are read from the lowest in rows of five: two half bars (left, right),
// then three verticals (left, middle, right) hanging below them.
#pragma once

#include <cstdint>

#include "gfx/font.h"

// Fills `height` rows from `top` and `width` columns from `left` with
// GLYPH_COLOUR, clipped to the screen; a box wholly off screen touches nothing.
void fill_box(int32_t top, int32_t left, int32_t width, int32_t height);
// Draws `code` centred on column x, its top 3v rows above anchor row y, with
// width unit u and height unit v; a font glyph spans columns x - 2u .. x + 2u - 1
// and rows y - 3v .. y + 2v + 1.
void draw_glyph(int32_t x, int32_t y, GlyphCode code, int32_t u, int32_t v);
