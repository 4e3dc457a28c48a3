// The rotating, zooming XOR plane: covers every visible pixel of the screen.
//
// A frame is a pure function of centis and the screen size: one set of
// per-frame steps, then one span per row (fx/spans.h).
#pragma once

#include <cstdint>

// The per-frame values of the plane.
struct XorPlaneFrame {
  int32_t zoom;      // texture units per pixel; 256 units make one cell
  int32_t du;        // what u gains one pixel right: trunc(sin angle * zoom)
  int32_t dv;        // what v gains one pixel right: trunc(cos angle * zoom)
                     // (one row down, u gains dv and v loses du)
  uint32_t u_start;  // u and v of row 0 before its first step
  uint32_t v_start;
};

// The angle, zoom, steps and row-0 start values at time `centis`.
XorPlaneFrame xor_plane_frame(int centis);
// Draws the plane at time `centis` over the whole screen.
void draw_xor_plane(int centis);
// The same picture drawn by the plain per-pixel recurrence.
void draw_xor_plane_reference(int centis);
