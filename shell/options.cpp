// The command line: each argument is a dash and an option letter; the rest of
// an argument is ignored. The first bad argument ends the reading.
#include "shell/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace {

constexpr long LOWEST_USUAL_RATE = 8000;
constexpr long HIGHEST_USUAL_RATE = 96000;
// Below 100 Hz a hundredth of a second holds no sample; from 2^28 Hz on the
// two-second mix buffer no longer fits a signed 32-bit byte count.
constexpr long LOWEST_RATE = 100;
constexpr long RATE_LIMIT = 268435456;

// The warning's wording is the demo's own and is kept as it stands, though
// its "<" reads as if the two bounds themselves were warned about: they are
// not, and the rate is used either way.
constexpr const char* RATE_WARNING = "Unsupported audio frequency %d Hz, must be %d < x < %d.\n";

OptionMessage refuse(Options& options, const char* format, const char* argument) {
  options.action = OPTIONS_REFUSED;
  return {format, argument, 0};
}

// -s<rate>: leading blanks and a sign are accepted, trailing text ignored.
OptionMessage read_rate(Options& options, const char* argument) {
  const char* digits = argument + 2;
  char* end = nullptr;
  errno = 0;
  const long rate = std::strtol(digits, &end, 10);
  if (end == digits) return refuse(options, "Invalid audio frequency setting '%s'.\n", argument);
  if (errno == ERANGE || rate < LOWEST_RATE || rate >= RATE_LIMIT)
    return refuse(options,
                  "Unusable audio frequency '%s', must be at least 100 and below "
                  "268435456 Hz.\n",
                  argument);
  options.rate = static_cast<int>(rate);
  if (rate < LOWEST_USUAL_RATE || rate > HIGHEST_USUAL_RATE)
    return {RATE_WARNING, nullptr, options.rate};
  return {};
}

OptionMessage read_video(Options& options, const char* argument) {
  switch (argument[2]) {
    case '0':
    case '1':
    case '2': {
      const VideoMode mode = video_modes[argument[2] - '0'];
      options.screen_w = mode.w, options.screen_h = mode.h;
      return {};
    }
    default: return refuse(options, "Invalid video option '%s'.\n", argument);
  }
}

// One argument's effect on `options`, and its message.
OptionMessage read_argument(Options& options, const char* argument) {
  if (argument[0] != '-') return refuse(options, "Invalid argument '%s'.\n", argument);
  switch (argument[1]) {
    case 'h':
    case '?': options.action = OPTIONS_QUIT; return {};
    case 'f': options.full_screen = true; return {};
    case 's': return read_rate(options, argument);
    case 'v': return read_video(options, argument);
    default: return refuse(options, "Invalid option '%s'.\n", argument);
  }
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  Options options;
  while (options.arguments_read + 1 < argc && options.action == OPTIONS_RUN)
    read_argument(options, argv[++options.arguments_read]);
  return options;
}

OptionMessage option_message(const char* argument) {
  Options scratch;
  return read_argument(scratch, argument);
}

int format_option_message(const OptionMessage& message, char* out, std::size_t size) {
  if (!message.format) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  if (message.argument) return std::snprintf(out, size, message.format, message.argument);
  return std::snprintf(out, size, message.format, message.rate,
                       static_cast<int>(LOWEST_USUAL_RATE), static_cast<int>(HIGHEST_USUAL_RATE));
}

void log_option_messages(const Options& options, const char* const* argv) {
  for (int i = 1; i <= options.arguments_read; ++i) {
    const OptionMessage message = option_message(argv[i]);
    if (!message.format) continue;
    if (message.argument)
      demo_log(message.format, message.argument);
    else
      demo_log(message.format, message.rate, static_cast<int>(LOWEST_USUAL_RATE),
               static_cast<int>(HIGHEST_USUAL_RATE));
  }
}
