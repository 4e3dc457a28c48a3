// The segment font: one 16-bit code per character from space (32) to '_' (95).
// Laid out one row per character; the lit bits name the bars (see glyphs.h):
// 0,1 top bar  2,3,4 upper verticals  5,6 middle bar  7,8,9 lower  10,11 bottom.
#include "gfx/font.h"

constexpr std::array<GlyphCode, 64> font_table{{
    0x0000,  // 32 space
    0x0C77,  // 33 !
    0x0014,  // 34 "
    0x0FFF,  // 35 #
    0x0F6F,  // 36 $
    0x08F1,  // 37 %
    0x0036,  // 38 &
    0x0050,  // 39 '
    0x0C87,  // 40 (
    0x0E13,  // 41 )
    0x03FC,  // 42 *
    0x0168,  // 43 +
    0x0A00,  // 44 ,
    0x0060,  // 45 -
    0x0C00,  // 46 .
    0x00F0,  // 47 /
    0x0E97,  // 48 0  (same as O)
    0x0108,  // 49 1
    0x0CF3,  // 50 2  (same as Z)
    0x0E53,  // 51 3
    0x0274,  // 52 4
    0x0E67,  // 53 5  (same as S)
    0x0EE7,  // 54 6
    0x0217,  // 55 7
    0x0EF7,  // 56 8
    0x0E77,  // 57 9
    0x0C03,  // 58 :  (same as =)
    0x0A03,  // 59 ;
    0x092A,  // 60 less-than
    0x0C03,  // 61 =
    0x0549,  // 62 greater-than
    0x0C73,  // 63 ?
    0x07DF,  // 64 at sign
    0x02F7,  // 65 A
    0x0EED,  // 66 B
    0x0C97,  // 67 C
    0x0EF0,  // 68 D
    0x0CA7,  // 69 E
    0x00A7,  // 70 F
    0x0EC7,  // 71 G
    0x02F4,  // 72 H
    0x0D0B,  // 73 I
    0x0E90,  // 74 J
    0x02EE,  // 75 K
    0x0C85,  // 76 L
    0x029F,  // 77 M
    0x0297,  // 78 N
    0x0E97,  // 79 O
    0x00F7,  // 80 P
    0x0F97,  // 81 Q
    0x09F7,  // 82 R
    0x0E67,  // 83 S
    0x011F,  // 84 T
    0x0E94,  // 85 U
    0x0B34,  // 86 V
    0x0F94,  // 87 W
    0x01F8,  // 88 X
    0x0174,  // 89 Y
    0x0CF3,  // 90 Z
    0x0000,  // 91 [  no glyph
    0x0000,  // 92 backslash  no glyph
    0x0000,  // 93 ]  no glyph
    0x0000,  // 94 ^  no glyph
    0x0000,  // 95 _  no glyph
}};

GlyphCode glyph_code(unsigned char c) {
  if (c < 32 || c > 95) return 0;
  return font_table[c - 32];
}
