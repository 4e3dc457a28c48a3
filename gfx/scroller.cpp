// The opening scroller: nine glyphs W/8 apart sliding left by W/8 every 16
// centis, their height unit a triangle wave of period 48 centis.
#include "gfx/scroller.h"

#include <cstdint>
#include <cstdlib>

#include "gfx/glyphs.h"
#include "gfx/screen.h"

namespace {

constexpr char scroll_chars[] =
    "         HI THERE !  THIS IS THE FIRST VELK RELEASE FOR LINUX !  "
    "IT'S A STUPID INTRO CALLED 8K624 !          ";
static_assert(sizeof scroll_chars - 1 == SCROLL_TEXT_LENGTH);

constexpr std::array<char, 128> zero_padded(const char* chars) {
  std::array<char, 128> field{};
  for (int i = 0; i < SCROLL_TEXT_LENGTH; ++i) field[i] = chars[i];
  return field;
}

// The character at position i of the scroller; spaces outside the text.
unsigned char scroll_char(int64_t i) {
  if (i < 0 || i >= SCROLL_TEXT_LENGTH) return ' ';
  return static_cast<unsigned char>(scroll_text[static_cast<size_t>(i)]);
}

}  // namespace

constexpr std::array<char, 128> scroll_text = zero_padded(scroll_chars);

void draw_scroller(int t) {
  const int32_t spacing = screen_w / 8;
  const int32_t u = screen_w / 48;
  const int32_t row = 3 * screen_h / 4;
  const int32_t v = std::abs(t % 48 - 24) * screen_h / 256;
  const int64_t first = t / 16;
  int32_t x = -(((t % 16) * spacing) / 16);
  for (int k = 0; k < 9; ++k, x += spacing)
    draw_glyph(x, row, glyph_code(scroll_char(first + k)), u, v);
}
