// The closing credits roll: a fixed text rising from the bottom edge, placed
// from screen_w and screen_h at every call.
#pragma once

// The closing credits: 44 lines separated by '\n', none after the last.
extern const char* const credits_text;

// credits_text rising from the bottom edge, at time t since the roll began.
void draw_credits_roll(int t);
