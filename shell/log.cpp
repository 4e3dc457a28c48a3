/*
 * Prints the prefix anew on every call, so a line split across calls repeats it.
 */
#include "shell/log.h"

#include <cstdarg>
#include <cstdio>

void demo_log(const char* format, ...) {
  std::fputs("8k624: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
