// Writes the opening's frames as the demo draws them, one for every hundredth
// of a second in a range, as raw RGB through the demo palette, so that an
// end-to-end test can find which of them a screenshot of the window shows.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/show.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FROM_CENTIS TO_CENTIS\n", argv[0]);
    return 2;
  }
  const VideoMode mode{std::atoi(argv[1]), std::atoi(argv[2])};
  const int from = std::atoi(argv[3]);
  const int to = std::atoi(argv[4]);
  if (!open_show(mode, 44100)) return 1;
  std::vector<Rgb> rgb(static_cast<std::size_t>(mode.w) * mode.h);
  for (int c = from; c < to; ++c) {
    step_frame(static_cast<uint32_t>(c) * 10);
    const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
    Rgb* out = rgb.data();
    for (int y = 0; y < mode.h; ++y)
      for (int x = 0; x < mode.w; ++x) *out++ = palette_rgb[pixels[y * screen->pitch + x]];
    std::fwrite(rgb.data(), sizeof(Rgb), rgb.size(), stdout);
  }
  close_show();
  return 0;
}
