// The XOR plane's frame: the angle and zoom of the moment turned into two
// per-pixel steps, then the rows drawn as spans from their start values.
//
// All stepping is in uint32_t: the values wrap freely, and only bits 8..15 of
// u ^ v reach a pixel.
#include "fx/xor_plane.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "fx/spans.h"
#include "gfx/screen.h"

namespace {

constexpr double RADIANS_PER_CENTI = 0.03;
constexpr int ZOOM_PERIOD_STEPS = 96;  // zoom phases; one phase lasts 2 centis
constexpr int ZOOM_SLOPE = 4096;       // zoom per phase step, times screen_w
constexpr int ZOOM_FLOOR = 40960;      // smallest zoom, times screen_w
constexpr int ROW_PERIOD = 256;        // rows apart whose u and v differ in whole bytes

}  // namespace

XorPlaneFrame xor_plane_frame(int centis) {
  const double angle = centis * RADIANS_PER_CENTI;
  const int phase = (centis >> 1) % ZOOM_PERIOD_STEPS;
  XorPlaneFrame frame{};
  if (screen_w <= 0) return frame;
  frame.zoom = (std::abs(phase - ZOOM_PERIOD_STEPS / 2) * ZOOM_SLOPE + ZOOM_FLOOR) /
               screen_w;
  // Conversion truncates toward zero, so small negative products give 0.
  frame.du = static_cast<int32_t>(std::sin(angle) * frame.zoom);
  frame.dv = static_cast<int32_t>(std::cos(angle) * frame.zoom);
  const auto du = static_cast<uint32_t>(frame.du);
  const auto dv = static_cast<uint32_t>(frame.dv);
  const auto hw = static_cast<uint32_t>(screen_w >> 1);
  const auto hh = static_cast<uint32_t>(screen_h >> 1);
  frame.u_start = 0u - dv * hh - du * hw;
  frame.v_start = du * hh - dv * hw;
  return frame;
}

// Rows 256 apart go to the kernel together: their u and v differ by 256 * dv
// and -256 * du, whose low bytes are 0. A build of the plain kernels alone
// draws the same picture row by row, in less code.
void draw_xor_plane(int centis) {
  if (DEMO_PLAIN_SPANS) return draw_xor_plane_reference(centis);
  if (screen_w <= 0 || screen_h <= 0) return;
  const XorPlaneFrame frame = xor_plane_frame(centis);
  const auto du = static_cast<uint32_t>(frame.du);
  const auto dv = static_cast<uint32_t>(frame.dv);
  const std::ptrdiff_t period_bytes = std::ptrdiff_t{ROW_PERIOD} * screen.pitch;
  XorWalk walk{frame.u_start, frame.v_start, du, dv, ROW_PERIOD * dv, 0u - ROW_PERIOD * du};
  uint8_t* row = screen.pixels;
  for (int y = 0; y < screen_h && y < ROW_PERIOD; ++y) {
    const int count = (screen_h - y + ROW_PERIOD - 1) / ROW_PERIOD;
    xor_rows(row, period_bytes, count, screen_w, walk);
    walk.u += dv;
    walk.v -= du;
    row += screen.pitch;
  }
}

// Top to bottom, every row by the plain recurrence.
void draw_xor_plane_reference(int centis) {
  if (screen_w <= 0 || screen_h <= 0) return;
  const XorPlaneFrame frame = xor_plane_frame(centis);
  const auto du = static_cast<uint32_t>(frame.du);
  const auto dv = static_cast<uint32_t>(frame.dv);
  uint32_t u_row = frame.u_start;
  uint32_t v_row = frame.v_start;
  uint8_t* row = screen.pixels;
  for (int y = 0; y < screen_h; ++y) {
    xor_span_reference(row, screen_w, u_row, v_row, du, dv);
    u_row += dv;
    v_row -= du;
    row += screen.pitch;
  }
}
