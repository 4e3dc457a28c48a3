// The title counter: a jittering number counting up to 624, on the logo's
// grid of logo_unit.
#pragma once

// Draws the counter at time `centis`; takes exactly one show_rand() per call,
// before drawing anything. Counts below zero show as 000.
void draw_title_counter(int centis);
