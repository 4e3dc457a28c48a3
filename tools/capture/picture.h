// The pictures the capture writes: a frame's palette indices, read through a
// view that knows the rows' stride, and enlarged by pixel repetition, never
// smoothed, so that every output pixel is exactly one of the frame's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PixelView {
  const uint8_t* pixels = nullptr;  // row y starts at pixels + y * pitch
  int width = 0, height = 0, pitch = 0;
};

// A frame copied out of the screen, rows packed, for another thread to encode.
struct FrameCopy {
  int64_t index = 0;  // frame number from the start of the show
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The screen_w x screen_h pixels the show has drawn into `screen`.
PixelView screen_view();
PixelView frame_view(const FrameCopy& frame);
// Copies the view's pixels into `frame`, reusing its memory.
void copy_frame(const PixelView& view, int64_t index, FrameCopy& frame);
// Writes row `y` of `view` into `out`, each pixel repeated `scale` times
// (width * scale bytes).
void expand_row(const PixelView& view, int y, int scale, uint8_t* out);
