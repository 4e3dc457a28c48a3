// Progress on the error stream. On a terminal: one line, redrawn in place at
// most ten times a second, fitted to the terminal's width and refitted when
// it is resized. Elsewhere (a log file, a pipe): a plain line every few
// seconds, so that logs of long runs show how far they got.
#pragma once

#include <cstdint>

struct Progress {
  bool on_terminal = false;
  int64_t total = 0;  // frames to step
  double started = 0, last_drawn = 0, last_logged = 0;  // seconds, monotonic clock
  double interval = 0;  // seconds between lines, or between redraws on a terminal
  int columns = 0;    // the terminal's width
  bool drawn = false;  // the line holds a bar now
};

// Starts counting `total` frames.
Progress start_progress(int64_t total);
// Shows that `done` frames are stepped, when it is time to.
void update_progress(Progress& progress, int64_t done);
// Erases the bar so that a message can be printed; the next update redraws it.
void clear_progress(Progress& progress);
// Seconds since the start.
double progress_seconds(const Progress& progress);
