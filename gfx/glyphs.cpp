// The box filler and the glyph drawer. A glyph is a few boxes; each box is
// clipped once against the screen and then filled row by row, so the cost is
// the lit area and nothing is decided per pixel.
#include "gfx/glyphs.h"

#include <array>
#include <cstring>

#include "gfx/screen.h"

namespace {

// Glyph rows are a few to a few dozen bytes, where the call into memset costs
// more than the stores themselves: short rows are written with fixed-size
// stores of this run, the last one overlapping the one before so that exactly
// the row's bytes change.
constexpr std::array<uint8_t, 16> colour_run{
    GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR,
    GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR,
    GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR, GLYPH_COLOUR};
constexpr size_t LONG_ROW = 64;  // from here on memset is the faster

// A build for size defines DEMO_PLAIN_ROWS as 1: every row is one memset,
// the same bytes in far less code.
#ifndef DEMO_PLAIN_ROWS
#define DEMO_PLAIN_ROWS 0
#endif

template <size_t N>
inline void store_run(uint8_t* at) {
  std::memcpy(at, colour_run.data(), N);
}

inline void fill_row(uint8_t* row, size_t width) {
  if (DEMO_PLAIN_ROWS || width > LONG_ROW) {
    std::memset(row, GLYPH_COLOUR, width);
  } else if (width >= 16) {
    store_run<16>(row);
    if (width > 32) store_run<16>(row + 16);
    if (width > 48) store_run<16>(row + 32);
    store_run<16>(row + width - 16);
  } else if (width >= 8) {
    store_run<8>(row);
    store_run<8>(row + width - 8);
  } else if (width >= 4) {
    store_run<4>(row);
    store_run<4>(row + width - 4);
  } else {
    for (size_t i = 0; i < width; ++i) row[i] = GLYPH_COLOUR;
  }
}

// The clip-and-fill behind fill_box. It works in 64 bits so that no 32-bit box,
// nor the geometry of any glyph, can overflow while being clipped.
void fill_clipped(int64_t top, int64_t left, int64_t width, int64_t height) {
  if (left + width > screen_w) width = screen_w - left;
  if (left < 0) {
    width += left;
    left = 0;
  }
  if (top + height > screen_h) height = screen_h - top;
  if (top < 0) {
    height += top;
    top = 0;
  }
  if (height <= 0 || width <= 0) return;
  const int64_t pitch = screen.pitch;
  auto* row = screen.pixels + top * pitch + left;
  for (; height > 0; --height, row += pitch) fill_row(row, static_cast<size_t>(width));
}

}  // namespace

void fill_box(int32_t top, int32_t left, int32_t width, int32_t height) {
  fill_clipped(top, left, width, height);
}

void draw_glyph(int32_t x, int32_t y, GlyphCode code, int32_t u, int32_t v) {
  const int64_t bar_left = int64_t{x} - 2 * int64_t{u} + 1;
  const int64_t bar_right = int64_t{x} + 1;
  const int64_t bar_width = 2 * int64_t{u} - 2;
  const int64_t stem_left = int64_t{x} - 2 * int64_t{u};
  const int64_t stem_middle = stem_left + ((3 * int64_t{u}) >> 1);
  const int64_t stem_right = int64_t{x} + u;
  const int64_t stem_height = 3 * int64_t{v} - 2;
  const int64_t row_step = 2 * int64_t{v} + 1;
  int64_t top = int64_t{y} - 3 * int64_t{v};
  // One glyph row per turn: a bar of two halves, then three verticals that
  // start a row below it and reach into the next bar. The loop ends as soon
  // as no higher bit is left.
  for (uint32_t bits = code; bits != 0; bits >>= 3, top += row_step) {
    if (bits & 1) fill_clipped(top, bar_left, bar_width, v);
    if (bits & 2) fill_clipped(top, bar_right, bar_width, v);
    bits >>= 2;
    if (bits & 1) fill_clipped(top + 1, stem_left, u, stem_height);
    if (bits & 2) fill_clipped(top + 1, stem_middle, u, stem_height);
    if (bits & 4) fill_clipped(top + 1, stem_right, u, stem_height);
  }
}
