// The closing credits: 44 lines rising one screen height every 512 centis. The
// whole text is walked every frame, but only lines whose anchor lies in the
// band from -(H/8) up to H are drawn.
#include "gfx/credits.h"

#include <cstdint>

#include "gfx/glyphs.h"
#include "gfx/screen.h"

const char* const credits_text =
    "THAT'S ALL\nFOLKS !\n\n"
    "ALL CODING +\nCOMPOSING\nBY HORMAK !\n\n"
    "WHAT A\nMARVELOUS\nPALETTE !\nWHAT A\nSUPERB TUNE !\n\n"
    "BUT IT'S ALL\nBELOW 10 KB\nAND RUNS\nSMOOTHLY ON\nA 386\n\n"
    "GREETINGS TO\nALL THE\nLINUX SCENE !\n\n"
    "LET'S MAKE\nTHIS WORLD A\nBETTER PLACE\nTO LIVE IN !\n\n"
    "THIS IS JUST\nA PIECE OF\nSHITTY CODE\nBUT IT'S ALL\nYOURS !\n\n"
    "RIP OFF\nEVERYTHING !\nUSE IT FOR\nSOMETHING\nCREATIVE !\n\n\n\n\n"
    "VELK 1998";

void draw_credits_roll(int t) {
  const int32_t left = screen_w / 24;
  const int32_t advance = screen_w / 13;
  const int32_t line_step = screen_h / 8;
  const int32_t u = screen_w / 60;
  const int32_t v = screen_h / 60;
  // 64-bit rows: t * H overflows 32 bits for a roll some hours long.
  int64_t y = screen_h - (int64_t{t} * screen_h) / 512;
  int32_t x = left;
  for (const char* p = credits_text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 32) {
      x = left;
      y += line_step;
    } else if (y >= -line_step && y < screen_h) {
      draw_glyph(x, static_cast<int32_t>(y), glyph_code(c), u, v);
      x += advance;
    }
  }
}
