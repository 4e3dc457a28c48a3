// The text layouts: four ways of placing a string of glyphs, each recomputing
// every position and unit from screen_w and screen_h at every call, so all text
// scales with the video mode and nothing is kept between frames.
#pragma once

#include <array>

// The scroller's characters; the field holds them, then zero bytes.
inline constexpr int SCROLL_TEXT_LENGTH = 109;
// The opening scroller's text: 109 characters followed by zero bytes.
extern const std::array<char, 128> scroll_text;
// The closing credits: 44 lines separated by '\n', none after the last.
extern const char* const credits_text;

// A multi-line block from (W/16, H/8); any code below 32 breaks the line.
void draw_text_block(const char* text);
// One line around the screen's middle row; every character is a glyph.
void draw_centred_text(const char* text);
// Nine glyphs of scroll_text moving left and bouncing in height, at time t;
// positions outside the text's 109 characters read as spaces.
void draw_scroller(int t);
// credits_text rising from the bottom edge, at time t since the roll began.
void draw_credits_roll(int t);
