// The title counter: three digits counting 50/48 per centi up to 624, shaken
// by one random draw per frame; from 601 on, K and 8 sit in the row below.
#include "gfx/counter.h"

#include <algorithm>
#include <cstdint>

#include "base/random.h"
#include "base/timeline.h"
#include "gfx/glyphs.h"
#include "gfx/logo.h"
#include "gfx/screen.h"

namespace {

constexpr int32_t COUNTER_TARGET = 624;
constexpr int32_t PREFIX_FROM = 601;

GlyphCode digit_code(int32_t d) {
  return glyph_code(static_cast<unsigned char>('0' + d));
}

}  // namespace

void draw_title_counter(int centis) {
  const int32_t u = logo_unit;
  // The draw comes first and always, so the shared sequence advances by one
  // per frame whatever is shown; a unit of 0 (a screen under 40 columns) has
  // nothing to shake.
  const int32_t r = show_rand();
  const int32_t j = u > 0 ? (r % u) / 2 : 0;

  // 50/48 per centi, less the centis at which the timeline first shows the
  // counter: it appears at 64.
  const int64_t count = (50 * int64_t{centis}) / 48 - COUNTER_START_CENTIS;
  // The digits below 0 and past the target are those of 0 and of the target.
  const auto shown = static_cast<int32_t>(std::clamp<int64_t>(count, 0, COUNTER_TARGET));
  const int32_t hundreds = shown / 100, tens = shown / 10 % 10, ones = shown % 10;

  const int32_t row = screen_h / 2;
  if (count >= PREFIX_FROM) {
    const int32_t prefix_row = row + 6 * u + j;
    draw_glyph(12 * u + j, prefix_row, glyph_code('K'), u, u);
    draw_glyph(22 * u + j, prefix_row, glyph_code('8'), u, u);
  }
  draw_glyph(28 * u + j, row, digit_code(ones), u, u);
  draw_glyph(18 * u + j, row, digit_code(tens), u, u);
  draw_glyph(8 * u + j, row, digit_code(hundreds), u, u);
}
