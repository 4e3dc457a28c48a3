// A screen over the test's own bytes for the effect tests: rows wider than the
// picture, starting off any alignment, every byte preset, so that a drawer
// writing past screen_w or outside its span shows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/screen.h"

inline constexpr int TEST_SCREEN_PAD = 13;  // bytes past screen_w in every row

// Becomes `screen` (and sets screen_w, screen_h) while it lives.
struct TestScreen {
  std::vector<uint8_t> bytes;
  int pitch;
  uint8_t fill;
  Screen picture;  // the bytes as the drawers see them

  TestScreen(int w, int h, uint8_t preset = 0)
      : bytes(static_cast<std::size_t>((w + TEST_SCREEN_PAD) * h + 1), preset),
        pitch(w + TEST_SCREEN_PAD),
        fill(preset),
        picture{bytes.data() + 1, pitch} {
    screen = picture;
    screen_w = w;
    screen_h = h;
  }
  ~TestScreen() {
    if (screen.pixels == picture.pixels) screen = {};
  }
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  uint8_t at(int x, int y) const {
    return bytes[1 + static_cast<std::size_t>(y * pitch + x)];
  }
  // True when no byte between screen_w and the pitch has changed.
  bool padding_untouched() const {
    for (int y = 0; y < screen_h; ++y)
      for (int x = screen_w; x < pitch; ++x)
        if (at(x, y) != fill) return false;
    return true;
  }
};
