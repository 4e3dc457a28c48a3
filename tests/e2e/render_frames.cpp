// Writes the opening's frames as the demo draws them, one for every hundredth
// of a second in a range, as raw RGB through the demo palette, so that an
// end-to-end test can find which of them a screenshot of the window shows.
#include <cstdio>
#include <vector>

#include "shell/show.h"
#include "tests/e2e/frame_range.h"

int main(int argc, char** argv) {
  FrameRange range;
  if (!read_frame_range(argc, argv, range)) return 2;
  if (!open_show(range.mode, 44100)) return 1;
  const VideoMode mode = range.mode;
  std::vector<Rgb> rgb(static_cast<std::size_t>(mode.w) * mode.h);
  for (int c = range.from; c < range.to; ++c) {
    step_frame(static_cast<uint32_t>(c) * 10);
    Rgb* out = rgb.data();
    for (int y = 0; y < mode.h; ++y)
      for (int x = 0; x < mode.w; ++x) *out++ = palette_rgb[screen.pixels[y * screen.pitch + x]];
    std::fwrite(rgb.data(), sizeof(Rgb), rgb.size(), stdout);
  }
  close_show();
  return 0;
}
