// The speed is measured on the monotonic clock and only ever shown, never
// fed back into the render. A line never reaches the terminal's last column,
// so that no terminal wraps it.
#include "tools/capture/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "tools/capture/signals.h"
#include "tools/capture/test_hold.h"

namespace {

// Turns a count of finished frames into output on the error stream: a bar redrawn in place on a
// terminal, or separate log lines elsewhere. The caller's Progress carries the clock readings,
// width and drawn flag from call to call, so start_progress has to fill it before update_progress
// or progress_seconds reads it.
constexpr double USUAL_REDRAW_SECONDS = 0.1;
constexpr double USUAL_LOG_SECONDS = 3;
constexpr int DEFAULT_COLUMNS = 80;
constexpr int SHORTEST_BAR = 10;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int terminal_columns() {
  winsize size{};
  // A width reported as 0 means unknown and falls back to the default, as a failed query does.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

struct Rate {
  double frames_per_second;
  int seconds_left;
};

// Averages over the whole run and rounds the time left to the nearest second; with no time passed
// or no frame done, it comes out as 0.
Rate rate_of(int64_t done, int64_t total, double seconds) {
  const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = speed > 0 ? static_cast<double>(total - done) / speed : 0;
  return {speed, static_cast<int>(left + 0.5)};
}

// The line a terminal `columns` wide shows: bar, counts, speed and time left,
// the bar dropped and then the text cut where the width is short.
std::string progress_line(int64_t done, int64_t total, double seconds, int columns) {
  const Rate rate = rate_of(done, total, seconds);
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), " %lld/%lld frames, %.0f frames/s, %d:%02d left",
                static_cast<long long>(done), static_cast<long long>(total),
                rate.frames_per_second, rate.seconds_left / 60, rate.seconds_left % 60);
  std::string counts = text.data();
  const int room = columns - 1;  // the last column would wrap on some terminals
  // The 2 is for the brackets. At 80 columns, 50 of 200 frames after 2 s gives 38 characters of
  // counts, so bar is 79 - 38 - 2 = 39.
  const int bar = room - static_cast<int>(counts.size()) - 2;
  if (bar < SHORTEST_BAR) {
    counts.erase(0, 1);
    if (room < static_cast<int>(counts.size())) counts.resize(room > 0 ? room : 0);
    return counts;
  }
  // Multiplies before dividing, in 64 bits: 39 * 50 / 200 fills 9 cells. Needs done <= total, or
  // the count of dashes below turns negative.
  const auto filled = static_cast<int>(bar * done / (total > 0 ? total : 1));
  return "[" + std::string(filled, '#') + std::string(bar - filled, '-') + "]" + counts;
}

}  // namespace

Progress start_progress(int64_t total) {
  Progress progress;
  progress.on_terminal = isatty(STDERR_FILENO) == 1;
  progress.interval =
      progress_interval(progress.on_terminal ? USUAL_REDRAW_SECONDS : USUAL_LOG_SECONDS);
  // At least 1, since update_progress divides by it.
  progress.total = total > 0 ? total : 1;
  progress.started = progress.last_drawn = progress.last_logged = seconds_now();
  if (progress.on_terminal) progress.columns = terminal_columns();
  return progress;
}

void update_progress(Progress& progress, int64_t done) {
  const double now = seconds_now();
  const double seconds = now - progress.started;
  if (!progress.on_terminal) {
    // The last frame gets no log line, whereas on a terminal it is drawn even before the interval
    // is up.
    if (now - progress.last_logged < progress.interval || done >= progress.total) return;
    progress.last_logged = now;
    const Rate rate = rate_of(done, progress.total, seconds);
    demo_log("%lld of %lld frames (%lld%%), %.0f frames/s, %d:%02d left.\n",
             static_cast<long long>(done), static_cast<long long>(progress.total),
             static_cast<long long>(100 * done / progress.total), rate.frames_per_second,
             rate.seconds_left / 60, rate.seconds_left % 60);
    return;
  }
  const bool resized = terminal_resized != 0;
  if (!resized && now - progress.last_drawn < progress.interval && done < progress.total) return;
  if (resized) {
    // Cleared before the width is read, so a resize arriving in between raises the flag again for
    // the next update.
    terminal_resized = 0;
    progress.columns = terminal_columns();
  }
  progress.last_drawn = now;
  const std::string line = progress_line(done, progress.total, seconds, progress.columns);
  // The escape code erases what a longer previous line left behind.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  progress.drawn = true;
}

void clear_progress(Progress& progress) {
  // Stays false off a terminal, so no escape codes reach a log.
  if (!progress.drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress.drawn = false;
}

double progress_seconds(const Progress& progress) { return seconds_now() - progress.started; }
