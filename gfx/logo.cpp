// The title logo: four glyphs on row 4u, each stretched in width or height by
// its own sine. The rates differ, so the glyphs drift in and out of step.
#include "gfx/logo.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "gfx/glyphs.h"

int logo_unit = 0;

namespace {

struct LogoGlyph {
  unsigned char c;
  int32_t column;      // anchor column in logo units
  bool wobbles_width;  // otherwise the height unit wobbles
  double rate;         // radians per centi
};

constexpr std::array<LogoGlyph, 4> logo_glyphs{{
    {'V', 6, true, 0.1},
    {'E', 14, false, 0.11},
    {'L', 22, false, 0.12},
    {'K', 30, true, 0.13},
}};

constexpr double LOGO_PHASE = 3.0;  // radians, shared by all four

}  // namespace

void draw_logo(int centis) {
  const int32_t u = logo_unit;
  for (const LogoGlyph& glyph : logo_glyphs) {
    const double s = std::sin(centis * glyph.rate + LOGO_PHASE);
    const auto wobble = static_cast<int32_t>(u + u * s);  // 0 .. 2u
    const int32_t width_unit = glyph.wobbles_width ? wobble : u;
    const int32_t height_unit = glyph.wobbles_width ? u : wobble;
    draw_glyph(glyph.column * u, 4 * u, glyph_code(glyph.c), width_unit, height_unit);
  }
}
