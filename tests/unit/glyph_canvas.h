// Test canvases for the glyph drawers: a screen over our own buffer,
// its pitch wider than the width and guard bytes before and after, plus a slow
// per-pixel painter of boxes and glyphs that the fast drawers must equal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/glyphs.h"
#include "gfx/screen.h"

inline constexpr uint8_t SENTINEL = 0xA5;  // never a colour the drawers write
inline constexpr int GUARD_BYTES = 256;    // before and after the rows
inline constexpr int PITCH_EXTRA = 13;     // bytes past the width in every row

struct Canvas {
  int w = 0, h = 0, pitch = 0;
  std::vector<uint8_t> memory;  // guard, h rows of pitch bytes, guard
};

// A w x h canvas filled with SENTINEL; not yet the screen.
inline Canvas make_canvas(int w, int h) {
  Canvas c;
  c.w = w;
  c.h = h;
  c.pitch = w + PITCH_EXTRA;
  c.memory.assign(static_cast<size_t>(2 * GUARD_BYTES + c.pitch * h), SENTINEL);
  return c;
}

// Points screen, screen_w and screen_h at the canvas.
inline void draw_into(Canvas& c) {
  screen = {c.memory.data() + GUARD_BYTES, c.pitch};
  screen_w = c.w;
  screen_h = c.h;
}

inline uint8_t pixel(const Canvas& c, int x, int y) {
  return c.memory[static_cast<size_t>(GUARD_BYTES + y * c.pitch + x)];
}

inline void set_pixel(Canvas& c, int x, int y, uint8_t value) {
  c.memory[static_cast<size_t>(GUARD_BYTES + y * c.pitch + x)] = value;
}

// Every byte outside the visible w x h area still holds SENTINEL.
inline bool guards_intact(const Canvas& c) {
  for (size_t i = 0; i < c.memory.size(); ++i) {
    const int64_t offset = static_cast<int64_t>(i) - GUARD_BYTES;
    const bool visible = offset >= 0 && offset < int64_t{c.pitch} * c.h &&
                         offset % c.pitch < c.w;
    if (!visible && c.memory[i] != SENTINEL) return false;
  }
  return true;
}

// Where two canvases of one size first differ, or "" when they are identical.
inline std::string first_difference(const Canvas& a, const Canvas& b) {
  for (size_t i = 0; i < a.memory.size(); ++i) {
    if (a.memory[i] == b.memory[i]) continue;
    const int64_t offset = static_cast<int64_t>(i) - GUARD_BYTES;
    return "byte " + std::to_string(offset) + " (x " +
           std::to_string(offset % a.pitch) + ", y " +
           std::to_string(offset / a.pitch) + "): " + std::to_string(a.memory[i]) +
           " vs " + std::to_string(b.memory[i]);
  }
  return "";
}

// The bounds of all GLYPH_COLOUR pixels and their number; count 0 when none.
struct LitArea {
  int top = 0, left = 0, bottom = -1, right = -1;  // inclusive
  int64_t count = 0;
};

inline LitArea lit_area(const Canvas& c) {
  LitArea a;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      if (pixel(c, x, y) != GLYPH_COLOUR) continue;
      if (a.count == 0) a = {y, x, y, x, 0};
      a.top = std::min(a.top, y);
      a.bottom = std::max(a.bottom, y);
      a.left = std::min(a.left, x);
      a.right = std::max(a.right, x);
      ++a.count;
    }
  return a;
}

// Slow reference: sets every pixel of the box that lies on the canvas.
inline void paint_box(Canvas& c, int64_t top, int64_t left, int64_t width,
                      int64_t height) {
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t y1 = std::min<int64_t>(top + height, c.h);
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t x1 = std::min<int64_t>(left + width, c.w);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x)
      set_pixel(c, static_cast<int>(x), static_cast<int>(y), GLYPH_COLOUR);
}

// Slow reference glyph: one box per set bit, placed by the segment geometry.
// Bit 5k + s is segment s of glyph row k, whose bar starts at y - 3v + k(2v + 1).
inline void paint_glyph(Canvas& c, int64_t x, int64_t y, GlyphCode code, int64_t u,
                        int64_t v) {
  for (int bit = 0; bit < 16; ++bit) {
    if (!((code >> bit) & 1)) continue;
    const int64_t bar_top = y - 3 * v + (bit / 5) * (2 * v + 1);
    const int64_t stem_lefts[3] = {x - 2 * u, x - 2 * u + (3 * u) / 2, x + u};
    switch (bit % 5) {
      case 0: paint_box(c, bar_top, x - 2 * u + 1, 2 * u - 2, v); break;
      case 1: paint_box(c, bar_top, x + 1, 2 * u - 2, v); break;
      default: paint_box(c, bar_top + 1, stem_lefts[bit % 5 - 2], u, 3 * v - 2);
    }
  }
}

// Slow reference line of text: glyphs `advance` columns apart from (x, y).
inline void paint_line(Canvas& c, int64_t x, int64_t y, int64_t advance,
                       const std::string& text, int64_t u, int64_t v) {
  for (char ch : text) {
    paint_glyph(c, x, y, glyph_code(static_cast<unsigned char>(ch)), u, v);
    x += advance;
  }
}
