// The title logo: four glyphs on row 4u, each stretched in width or height by
// its own sine. The rates differ, so the glyphs drift in and out of step.
#include "gfx/logo.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "gfx/glyphs.h"

int logo_unit = 0;

namespace {

// The table is kept in bytes; a rate is in hundredths, and divided by 100.0
// it is the very double of its decimal literal (both round correctly).
struct LogoGlyph {
  unsigned char c;
  uint8_t column;        // anchor column in logo units
  bool wobbles_width;    // otherwise the height unit wobbles
  uint8_t rate_percent;  // hundredths of a radian per centi
};

constexpr std::array<LogoGlyph, 4> logo_glyphs{{
    {'V', 6, true, 10},
    {'E', 14, false, 11},
    {'L', 22, false, 12},
    {'K', 30, true, 13},
}};

constexpr double radians_per_centi(const LogoGlyph& glyph) { return glyph.rate_percent / 100.0; }
static_assert(radians_per_centi(logo_glyphs[0]) == 0.1 && radians_per_centi(logo_glyphs[1]) == 0.11 &&
              radians_per_centi(logo_glyphs[2]) == 0.12 && radians_per_centi(logo_glyphs[3]) == 0.13);

constexpr double LOGO_PHASE = 3.0;  // radians, shared by all four

}  // namespace

void draw_logo(int centis) {
  const int32_t u = logo_unit;
  for (const LogoGlyph& glyph : logo_glyphs) {
    const double s = std::sin(centis * radians_per_centi(glyph) + LOGO_PHASE);
    const auto wobble = static_cast<int32_t>(u + u * s);  // 0 .. 2u
    const int32_t width_unit = glyph.wobbles_width ? wobble : u;
    const int32_t height_unit = glyph.wobbles_width ? u : wobble;
    draw_glyph(glyph.column * u, 4 * u, glyph_code(glyph.c), width_unit, height_unit);
  }
}
