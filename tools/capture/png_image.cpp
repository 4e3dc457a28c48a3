// PNG encoding through libpng's simplified interface, into memory: the file
// itself is then written by the caller, which owns error handling and clean-up.
#include "tools/capture/png_image.h"

#include <png.h>

#include <array>

#include "gfx/screen.h"
#include "tools/capture/report.h"

namespace {

std::array<png_byte, 3 * 256> demo_palette_rgb() {
  std::array<png_byte, 3 * 256> rgb{};
  for (int i = 0; i < 256; ++i) {
    const SDL_Color c = palette_colour(i);
    rgb[3 * i] = c.r, rgb[3 * i + 1] = c.g, rgb[3 * i + 2] = c.b;
  }
  return rgb;
}

}  // namespace

bool encode_screen_png(const SDL_Surface* surface, std::vector<uint8_t>& png) {
  static const std::array<png_byte, 3 * 256> palette = demo_palette_rgb();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(screen_w);
  image.height = static_cast<png_uint_32>(screen_h);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  png_alloc_size_t size = 0;
  const png_int_32 stride = surface->pitch;
  // First call measures, second writes.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, surface->pixels, stride,
                                palette.data())) {
    png.resize(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, surface->pixels, stride,
                                  palette.data())) {
      png.resize(size);
      return true;
    }
  }
  capture_log("Can't encode a PNG: %s.\n", image.message);
  png_image_free(&image);
  return false;
}
