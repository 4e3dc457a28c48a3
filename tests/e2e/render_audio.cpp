// Writes the first samples of the tune at a rate to standard output, as raw
// signed 16-bit little-endian mono, prepared exactly as the demo prepares it,
// so that an end-to-end test can compare what the audio device was given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gfx/screen.h"
#include "music/music.h"
#include "shell/demo.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RATE SAMPLES\n", argv[0]);
    return 2;
  }
  audio_spec.freq = std::atoi(argv[1]);
  const int samples = std::atoi(argv[2]);
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 8, 0, 0, 0, 0);
  if (!screen || !prepare_show()) return 1;
  // Requests of the size the demo asks its device for.
  std::vector<Uint8> stream(2 * 2756);
  for (int done = 0; done < samples; done += 2756) {
    const int now = std::min(2756, samples - done);
    audio_callback(nullptr, stream.data(), 2 * now);
    std::fwrite(stream.data(), 2, static_cast<std::size_t>(now), stdout);
  }
  free_instruments();
  free_mix_buffer();
  SDL_FreeSurface(screen);
  return 0;
}
