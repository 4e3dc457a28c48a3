/*
 * Writes the stored prefix, then the formatted text, to stderr in separate calls, keeping only the
 * prefix's pointer.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char* log_prefix = "8k624: ";
}

void set_log_prefix(const char* prefix) { log_prefix = prefix; }

void demo_log(const char* format, ...) {
  std::fputs(log_prefix, stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
