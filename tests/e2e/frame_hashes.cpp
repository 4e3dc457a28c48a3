// Prints the hash of the frame the show draws for every hundredth of a second
// in a range, one "centis hash" line each, stepping the show from its start so
// that the timeline is where a run has it. The timing test matches the hashes
// that the flip counter stamps on the presented frames against these.
#include <cinttypes>
#include <cstdio>

#include "bench/frame_hash.h"
#include "shell/show.h"
#include "tests/e2e/frame_range.h"

int main(int argc, char** argv) {
  FrameRange range;
  if (!read_frame_range(argc, argv, range)) return 2;
  if (!open_show(range.mode, 44100)) return 1;
  for (int c = 0; c < range.to; ++c) {
    step_frame(static_cast<uint32_t>(c) * 10);
    if (c >= range.from) std::printf("%d %016" PRIx64 "\n", c, frame_hash(screen.pixels, screen.pitch, screen_w, screen_h));
  }
  close_show();
  return 0;
}
