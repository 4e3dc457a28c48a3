// Prints the hash of the frame the show draws for every hundredth of a second
// in a range, one "centis hash" line each, stepping the show from its start so
// that the timeline is where a run has it. The timing test matches the hashes
// that the flip counter stamps on the presented frames against these.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "bench/frame_hash.h"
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
  for (int c = 0; c < to; ++c) {
    step_frame(static_cast<uint32_t>(c) * 10);
    if (c >= from) std::printf("%d %016" PRIx64 "\n", c, frame_hash(*screen));
  }
  close_show();
  return 0;
}
