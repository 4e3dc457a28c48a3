// The command line of the tools that draw the show's frames for a range of
// hundredths of a second: WIDTH HEIGHT FROM_CENTIS TO_CENTIS.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "gfx/screen.h"

struct FrameRange {
  VideoMode mode;
  int from, to;  // hundredths of a second: [from, to)
};

// Reads the range from the command line; false, with the usage printed, when
// it has the wrong number of arguments.
inline bool read_frame_range(int argc, char** argv, FrameRange& range) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FROM_CENTIS TO_CENTIS\n", argv[0]);
    return false;
  }
  range = {{std::atoi(argv[1]), std::atoi(argv[2])}, std::atoi(argv[3]), std::atoi(argv[4])};
  return true;
}
