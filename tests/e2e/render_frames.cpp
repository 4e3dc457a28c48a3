// Writes the opening's frames as the demo draws them, one for every hundredth
// of a second in a range, as raw RGB through the demo palette, so that an
// end-to-end test can find which of them a screenshot of the window shows.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gfx/screen.h"
#include "shell/demo.h"
#include "shell/show.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FROM_CENTIS TO_CENTIS\n", argv[0]);
    return 2;
  }
  screen_w = std::atoi(argv[1]);
  screen_h = std::atoi(argv[2]);
  const int from = std::atoi(argv[3]);
  const int to = std::atoi(argv[4]);
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, screen_w, screen_h, 8, 0, 0, 0, 0);
  if (!screen || !prepare_show()) return 1;
  std::vector<Uint8> rgb(3 * static_cast<std::size_t>(screen_w) * screen_h);
  for (int c = from; c < to; ++c) {
    step_frame(static_cast<Uint32>(c) * 10);
    const auto* pixels = static_cast<const Uint8*>(screen->pixels);
    Uint8* out = rgb.data();
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) {
        const SDL_Color colour = palette_colour(pixels[y * screen->pitch + x]);
        *out++ = colour.r;
        *out++ = colour.g;
        *out++ = colour.b;
      }
    std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  }
  SDL_FreeSurface(screen);
  return 0;
}
