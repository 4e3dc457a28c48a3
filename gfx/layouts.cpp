// The message block and the centred word line: both set glyphs of unit
// (W/50, W/80) every W/10 columns, and differ only in where they start and in
// whether a control code breaks the line.
#include "gfx/layouts.h"

#include <cstdint>
#include <cstring>

#include "gfx/glyphs.h"
#include "gfx/screen.h"

namespace {

// Draws character c anchored at (x, y) when its glyph can reach the screen.
// Positions are 64-bit so that no length of text can overflow them.
void draw_char(int64_t x, int64_t y, unsigned char c, int32_t u, int32_t v) {
  const bool visible = x + 2 * u > 0 && x - 2 * u < screen_w &&
                       y + 2 * v + 2 > 0 && y - 3 * v < screen_h;
  if (visible)
    draw_glyph(static_cast<int32_t>(x), static_cast<int32_t>(y), glyph_code(c),
               u, v);
}

}  // namespace

void draw_text_block(const char* text) {
  const int32_t left = screen_w / 16;
  const int32_t advance = screen_w / 10;  // between characters and lines alike
  const int32_t u = screen_w / 50;
  const int32_t v = screen_w / 80;
  int64_t x = left;
  int64_t y = screen_h / 8;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 32) {
      x = left;
      y += advance;
    } else {
      draw_char(x, y, c, u, v);
      x += advance;
    }
  }
}

void draw_centred_text(const char* text) {
  const int64_t n = static_cast<int64_t>(std::strlen(text));
  if (n == 0) return;
  const int64_t w = screen_w;
  const int32_t advance = screen_w / 10;
  const int32_t u = screen_w / 50;
  const int32_t v = screen_w / 80;
  // Centres seven characters exactly; shorter lines sit left, longer right.
  int64_t x = w / 2 - (3 * w * (n + 1)) / 80;
  const int64_t y = screen_h / 2;
  for (const char* p = text; *p; ++p, x += advance)
    draw_char(x, y, static_cast<unsigned char>(*p), u, v);
}
