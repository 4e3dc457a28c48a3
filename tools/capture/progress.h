// The progress bar: frames done of the total, speed and time left, on the
// error stream, redrawn in place, and only when that stream is a terminal.
#pragma once

#include <cstdint>

struct Progress {
  bool shown = false;  // the error stream is a terminal
  int64_t total = 0;   // frames to draw
  double started = 0, last_drawn = 0;  // seconds on the monotonic clock
};

// Starts a bar for `total` frames, shown only on a terminal.
Progress start_progress(int64_t total);
// Redraws the bar for `done` frames, at most ten times a second.
void update_progress(Progress& progress, int64_t done);
// Erases the bar.
void end_progress(Progress& progress);
