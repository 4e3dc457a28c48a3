// The rotating, zooming XOR plane: covers every visible pixel of the screen.
#pragma once

// Draws the plane at time `centis` over the whole screen.
void draw_xor_plane(int centis);
