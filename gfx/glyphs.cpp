// Segment glyphs. (placeholder)
#include "gfx/glyphs.h"

const std::array<GlyphCode, 64> font_table{};
GlyphCode glyph_code(unsigned char) { return 0; }
void fill_box(int32_t, int32_t, int32_t, int32_t) {}
void draw_glyph(int32_t, int32_t, GlyphCode, int32_t, int32_t) {}
