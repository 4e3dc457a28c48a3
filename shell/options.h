// The command line, parsed into an outcome that the shell then acts on.
//
// The parser keeps no text of its own: every message belongs to one argument
// and is rebuilt from it, so nothing is allocated and an argument of any
// length is named as typed.
#pragma once

#include <cstddef>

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
  int arguments_read = 0;  // after the name; the refused one is the last
};

// What one argument has to say, each message ending in "\n": a refusal that
// names the argument, or the warning about an unusual rate.
struct OptionMessage {
  const char* format = nullptr;    // none when null
  const char* argument = nullptr;  // a refusal's %s; null for the warning
  int rate = 0;                    // the warning's rate
};

// Reads the arguments after the program name; the first bad one ends the
// reading with OPTIONS_REFUSED.
Options parse_options(int argc, const char* const* argv);
// The message of one argument that parse_options read.
OptionMessage option_message(const char* argument);
// snprintf of `message` into `out`: the length of the whole text.
int format_option_message(const OptionMessage& message, char* out, std::size_t size);
// Logs the messages of the arguments that parse_options read, in order.
void log_option_messages(const Options& options, const char* const* argv);
