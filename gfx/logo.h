// The title logo (V, E, L, K wobbling across the top) and the title counter
// (a jittering number counting up to 624), both on a grid of logo_unit.
#pragma once

extern int logo_unit;  // screen_w / 40, set once at start-up

// Draws the four logo glyphs at time `centis`.
void draw_logo(int centis);
// Draws the counter at time `centis`; takes exactly one show_rand() per call, before
// drawing anything. Counts below zero show as 000.
void draw_title_counter(int centis);
