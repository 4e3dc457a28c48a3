// libpng's own writing interface, into memory: the file itself is written by
// the caller, which owns error handling and clean-up. libpng reports errors
// by longjmp, so the function that sets the jump point holds only plain data.
#include "tools/capture/png_image.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <new>

#include "gfx/screen.h"

namespace {

struct PngSink {
  std::vector<uint8_t>* bytes = nullptr;
  std::array<char, 200> message{};
};

const std::array<png_color, 256> demo_palette = [] {
  std::array<png_color, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {palette_rgb[i].r, palette_rgb[i].g, palette_rgb[i].b};
  return colours;
}();

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message.data(), sink->message.size(), "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");  // outside the catch: it jumps
}

void on_flush(png_structp) {}

// Everything libpng may jump out of; only plain data lives here.
bool write_image(png_structp png, png_infop info, const PixelView& view, int scale,
                 uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const auto width = static_cast<png_uint_32>(view.width * scale);
  const auto height = static_cast<png_uint_32>(view.height * scale);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, demo_palette.data(), static_cast<int>(demo_palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < view.height; ++y) {
    expand_row(view, y, scale, row);
    for (int copy = 0; copy < scale; ++copy) png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encode_png(const PixelView& view, int scale, std::vector<uint8_t>& png_bytes,
                std::string& error) {
  png_bytes.clear();
  PngSink sink{&png_bytes, {}};
  std::vector<uint8_t> row(static_cast<std::size_t>(view.width) * scale);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info) {
    png_set_write_fn(png, &sink, on_write, on_flush);
    written = write_image(png, info, view, scale, row.data());
  } else {
    std::snprintf(sink.message.data(), sink.message.size(), "out of memory");
  }
  png_destroy_write_struct(&png, &info);
  if (!written) error = std::string("Can't encode a PNG: ") + sink.message.data() + ".\n";
  return written;
}
