// Text layouts. (placeholder)
#include "gfx/layouts.h"

const std::array<char, 128> scroll_text{};
const char* const credits_text = "";
void draw_text_block(const char*) {}
void draw_centred_text(const char*) {}
void draw_scroller(int) {}
void draw_credits_roll(int) {}
