// The two static text layouts, the message block and the centred word line.
// Like the scroller and the credits roll, they recompute every position and
// unit from screen_w and screen_h at every call, so all text scales with the
// video mode and nothing is kept between frames.
#pragma once

// A multi-line block from (W/16, H/8); any code below 32 breaks the line.
void draw_text_block(const char* text);
// One line around the screen's middle row; every character is a glyph.
void draw_centred_text(const char* text);
