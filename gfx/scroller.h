// The opening scroller: nine glyphs of a fixed text sliding left and bouncing
// in height, placed from screen_w and screen_h at every call.
#pragma once

#include <array>

// The scroller's characters; the field holds them, then zero bytes.
inline constexpr int SCROLL_TEXT_LENGTH = 109;
// The opening scroller's text: 109 characters followed by zero bytes.
extern const std::array<char, 128> scroll_text;

// Nine glyphs of scroll_text moving left and bouncing in height, at time t;
// positions outside the text's 109 characters read as spaces.
void draw_scroller(int t);
