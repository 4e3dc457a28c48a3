// Frame copies and the enlargement by pixel repetition shared by the PNG
// files and the video.
#include "tools/capture/picture.h"

#include <cstring>

#include "gfx/screen.h"

PixelView screen_view() { return {screen.pixels, screen_w, screen_h, screen.pitch}; }

// Rows are packed, so the pitch equals the width. The view borrows the frame's memory and is valid
// only until its pixels are resized or freed.
PixelView frame_view(const FrameCopy& frame) {
  return {frame.pixels.data(), frame.width, frame.height, frame.width};
}

void copy_frame(const PixelView& view, int64_t index, FrameCopy& frame) {
  frame.index = index;
  frame.width = view.width;
  frame.height = view.height;
  frame.pixels.resize(static_cast<std::size_t>(view.width) * view.height);
  uint8_t* out = frame.pixels.data();
  const uint8_t* row = view.pixels;
  // The source advances by its pitch and the copy by its width, which drops any padding between
  // rows.
  for (int y = 0; y < view.height; ++y, row += view.pitch, out += view.width)
    std::memcpy(out, row, static_cast<std::size_t>(view.width));
}

void expand_row(const PixelView& view, int y, int scale, uint8_t* out) {
  const uint8_t* row = view.pixels + static_cast<std::ptrdiff_t>(y) * view.pitch;
  if (scale == 1) {
    std::memcpy(out, row, static_cast<std::size_t>(view.width));
    return;
  }
  // With scale 3, the pixels 5 and 7 become 5 5 5 7 7 7.
  for (int x = 0; x < view.width; ++x, out += scale) std::memset(out, row[x], scale);
}
