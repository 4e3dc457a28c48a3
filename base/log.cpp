#include "base/log.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char* log_prefix = "8k624: ";
}

void set_log_prefix(const char* prefix) { log_prefix = prefix; }

// No message has a floating-point argument, so the vector registers that
// carry such arguments are not saved for va_arg.
#if defined(__x86_64__) && !defined(__clang__)
[[gnu::target("general-regs-only")]]
#endif
void demo_log(const char* format, ...) {
  std::fputs(log_prefix, stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
