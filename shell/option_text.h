// The messages of the command line as strings, for the programs and tests
// that keep text of their own; the demo itself logs them straight from the
// arguments (shell/options.h).
#pragma once

#include <cstdio>
#include <string>

#include "shell/options.h"

// A message with one argument spliced in as typed, whatever its length.
inline std::string format_message(const char* format, const char* argument) {
  const int size = std::snprintf(nullptr, 0, format, argument);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, argument);
  return text;
}

// The message of one argument that parse_options read; empty for none.
inline std::string option_message_text(const char* argument) {
  const OptionMessage message = option_message(argument);
  std::string text(static_cast<std::size_t>(format_option_message(message, nullptr, 0)), '\0');
  format_option_message(message, text.data(), text.size() + 1);
  return text;
}
