// The page's presenting: one table word per palette index, built at compile
// time from the demo palette, so a pixel costs one load and one store.
#include "web/present.h"

#include <array>
#include <cstring>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include "gfx/screen.h"

namespace {

constexpr uint32_t OPAQUE = 0xff000000u;

constexpr std::array<uint32_t, 256> rgba_words = [] {
  std::array<uint32_t, 256> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Rgb c = palette_rgb[i];
    words[i] = OPAQUE | uint32_t{c.b} << 16 | uint32_t{c.g} << 8 | c.r;
  }
  return words;
}();

}  // namespace

void present_rgba(const Screen& picture, int w, int h, uint32_t* rgba) {
  const uint8_t* row = picture.pixels;
  for (int y = 0; y < h; ++y, row += picture.pitch, rgba += w) {
    int x = 0;
#ifdef __wasm_simd128__
    for (; x + 4 <= w; x += 4) {
      uint32_t four;
      std::memcpy(&four, row + x, sizeof four);
      wasm_v128_store(rgba + x, wasm_u32x4_make(rgba_words[four & 255], rgba_words[four >> 8 & 255],
                                                rgba_words[four >> 16 & 255], rgba_words[four >> 24]));
    }
#endif
    for (; x < w; ++x) rgba[x] = rgba_words[row[x]];
  }
}

uint32_t palette_hex(int index) {
  const Rgb c = palette_rgb[static_cast<std::size_t>(index & 255)];
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}
