// A one-line bar rewritten with a carriage return; the speed is measured on
// the monotonic clock and only ever shown, never fed back into the render.
#include "tools/capture/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int BAR_WIDTH = 30;
constexpr double REDRAW_SECONDS = 0.1;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

Progress start_progress(int64_t total) {
  Progress progress;
  progress.shown = isatty(STDERR_FILENO) == 1;
  progress.total = total > 0 ? total : 1;
  progress.started = progress.last_drawn = seconds_now();
  return progress;
}

void update_progress(Progress& progress, int64_t done) {
  if (!progress.shown) return;
  const double now = seconds_now();
  if (now - progress.last_drawn < REDRAW_SECONDS && done < progress.total) return;
  progress.last_drawn = now;
  const double elapsed = now - progress.started;
  const double speed = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  const double left = speed > 0 ? static_cast<double>(progress.total - done) / speed : 0;
  const int filled = static_cast<int>(BAR_WIDTH * done / progress.total);
  char bar[BAR_WIDTH + 1];
  for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '-';
  bar[BAR_WIDTH] = '\0';
  const int whole_left = static_cast<int>(left + 0.5);
  std::fprintf(stderr, "\r[%s] %lld/%lld frames, %.0f frames/s, %d:%02d left ", bar,
               static_cast<long long>(done), static_cast<long long>(progress.total), speed,
               whole_left / 60, whole_left % 60);
  std::fflush(stderr);
}

void end_progress(Progress& progress) {
  if (!progress.shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress.shown = false;
}
