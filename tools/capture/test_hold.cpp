// The settings are read once, at the first question; the run is
// single-threaded wherever it asks.
#include "tools/capture/test_hold.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/capture/signals.h"

namespace {

constexpr int CHECK_MS = 50;

struct Hold {
  int64_t frames = -1;  // -1: not at a frame
  bool moves = false;
  int fd = -1;
};

Hold read_hold() {
  Hold hold;
  const char* text = std::getenv("CAPTURE_HOLD");
  if (!text) return hold;
  const std::string value = text;
  const std::size_t colon = value.rfind(':');
  if (colon == std::string::npos) return hold;
  const std::string where = value.substr(0, colon);
  char* end = nullptr;
  const long fd = std::strtol(value.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return hold;
  if (where == "moves") {
    hold.moves = true;
  } else {
    const long long frames = std::strtoll(where.c_str(), &end, 10);
    if (where.empty() || *end != '\0' || frames < 0) return hold;
    hold.frames = frames;
  }
  hold.fd = static_cast<int>(fd);
  return hold;
}

const Hold& the_hold() {
  static const Hold hold = read_hold();
  return hold;
}

}  // namespace

bool hold_after_frames(int64_t frames) {
  return the_hold().fd >= 0 && the_hold().frames == frames;
}

bool hold_in_moves() { return the_hold().fd >= 0 && the_hold().moves; }

void hold_here(bool whatever_comes) {
  const int fd = the_hold().fd;
  const char held = 'h';
  while (write(fd, &held, 1) < 0 && errno == EINTR) {
  }
  // A signal that lands just before a wait would not end it: the wait is
  // bounded, and the flag looked at again after each.
  for (;;) {
    if (capture_interrupted && !whatever_comes) return;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, CHECK_MS);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    char answer = 0;
    if (read(fd, &answer, 1) >= 0 || errno != EINTR) return;
  }
}

double progress_interval(double usual) {
  const char* text = std::getenv("CAPTURE_PROGRESS_SECONDS");
  if (!text || !*text) return usual;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  return *end == '\0' && seconds >= 0 ? seconds : usual;
}

int64_t test_wav_limit(int64_t usual) {
  const char* text = std::getenv("CAPTURE_WAV_LIMIT");
  if (!text || !*text) return usual;
  char* end = nullptr;
  const long long bytes = std::strtoll(text, &end, 10);
  return *end == '\0' && bytes >= 0 ? bytes : usual;
}
