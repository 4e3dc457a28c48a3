// Writes the first samples of the tune at a rate to standard output, as raw
// signed 16-bit little-endian mono, prepared exactly as the demo prepares it,
// so that an end-to-end test can compare what the audio device was given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/music.h"
#include "shell/show.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RATE SAMPLES\n", argv[0]);
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  const int samples = std::atoi(argv[2]);
  if (!open_show(video_modes[DEFAULT_VIDEO_MODE], rate)) return 1;
  // Requests of the size the demo asks its device for.
  constexpr int REQUEST = 2756;
  std::vector<uint8_t> stream(2 * REQUEST);
  for (int done = 0; done < samples; done += REQUEST) {
    const int now = std::min(REQUEST, samples - done);
    audio_callback(nullptr, stream.data(), 2 * now);
    std::fwrite(stream.data(), 2, static_cast<std::size_t>(now), stdout);
  }
  close_show();
  return 0;
}
