// The command line, parsed into an outcome that the shell then acts on.
#pragma once

#include <string>
#include <vector>

#include "gfx/screen.h"

enum OptionAction { OPTIONS_RUN, OPTIONS_QUIT, OPTIONS_REFUSED };

// Exit statuses: 0 for a show or a request for help, 1 for a failure that
// ends the program, 2 for a refused command line.
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_REFUSED = 2;

struct Options {
  OptionAction action = OPTIONS_RUN;
  int screen_w = video_modes[DEFAULT_VIDEO_MODE].w;
  int screen_h = video_modes[DEFAULT_VIDEO_MODE].h;
  bool full_screen = false;  // -f
  int rate = 44100;
  std::vector<std::string> messages;  // to print in order, each ending in "\n"
};

// A message with one argument spliced in as typed, whatever its length.
std::string format_message(const char* format, const char* argument);

// Reads the arguments after the program name; the first bad one ends the
// reading with OPTIONS_REFUSED and its message last in `messages`.
Options parse_options(int argc, const char* const* argv);
