// The command line: each argument is a dash and an option letter; the rest of
// an argument is ignored. The first bad argument ends the reading.
#include "shell/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long LOWEST_USUAL_RATE = 8000;
constexpr long HIGHEST_USUAL_RATE = 96000;
// Below 100 Hz a hundredth of a second holds no sample; from 2^28 Hz on the
// two-second mix buffer no longer fits a signed 32-bit byte count.
constexpr long LOWEST_RATE = 100;
constexpr long RATE_LIMIT = 268435456;

void refuse(Options& options, const char* format, const char* argument) {
  options.messages.push_back(format_message(format, argument));
  options.action = OPTIONS_REFUSED;
}

// -s<rate>: leading blanks and a sign are accepted, trailing text ignored.
void read_rate(Options& options, const char* argument) {
  const char* digits = argument + 2;
  char* end = nullptr;
  errno = 0;
  const long rate = std::strtol(digits, &end, 10);
  if (end == digits) {
    refuse(options, "Invalid audio frequency setting '%s'.\n", argument);
    return;
  }
  if (errno == ERANGE || rate < LOWEST_RATE || rate >= RATE_LIMIT) {
    refuse(options,
           "Unusable audio frequency '%s', must be at least 100 and below "
           "268435456 Hz.\n",
           argument);
    return;
  }
  if (rate < LOWEST_USUAL_RATE || rate > HIGHEST_USUAL_RATE) {
    // The warning's wording is the demo's own and is kept as it stands, though
    // its "<" reads as if the two bounds themselves were warned about: they
    // are not, and the rate is used either way.
    char warning[128];
    std::snprintf(warning, sizeof warning,
                  "Unsupported audio frequency %d Hz, must be %d < x < %d.\n",
                  static_cast<int>(rate), static_cast<int>(LOWEST_USUAL_RATE),
                  static_cast<int>(HIGHEST_USUAL_RATE));
    options.messages.emplace_back(warning);
  }
  options.rate = static_cast<int>(rate);
}

void read_video(Options& options, const char* argument) {
  switch (argument[2]) {
    case '0':
    case '1':
    case '2': {
      const VideoMode mode = video_modes[argument[2] - '0'];
      options.screen_w = mode.w, options.screen_h = mode.h;
      break;
    }
    default: refuse(options, "Invalid video option '%s'.\n", argument);
  }
}

}  // namespace

std::string format_message(const char* format, const char* argument) {
  const int size = std::snprintf(nullptr, 0, format, argument);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, argument);
  return text;
}

Options parse_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc && options.action == OPTIONS_RUN; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-') {
      refuse(options, "Invalid argument '%s'.\n", argument);
      continue;
    }
    switch (argument[1]) {
      case 'h':
      case '?': options.action = OPTIONS_QUIT; break;
      case 'f': options.full_screen = true; break;
      case 's': read_rate(options, argument); break;
      case 'v': read_video(options, argument); break;
      default: refuse(options, "Invalid option '%s'.\n", argument);
    }
  }
  return options;
}
