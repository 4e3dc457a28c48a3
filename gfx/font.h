// The segment font: the 16-bit glyph code of every character from space (32)
// to '_' (95). A code is a mask of bars (see glyphs.h); the font uses bits
// 0..11: top, middle and bottom bar, upper and lower verticals.
#pragma once

#include <array>
#include <cstdint>

using GlyphCode = uint16_t;

// The font, indexed by character code - 32 (codes 32..95; 91..95 are blank).
extern const std::array<GlyphCode, 64> font_table;

// The glyph code of a character; anything outside codes 32..95 is a blank.
GlyphCode glyph_code(unsigned char c);
