// The title logo: V, E, L, K wobbling across the top, on a grid of logo_unit,
// which the title counter shares.
#pragma once

extern int logo_unit;  // screen_w / 40, set once at start-up

// Draws the four logo glyphs at time `centis`.
void draw_logo(int centis);
