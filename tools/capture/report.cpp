// Messages and signals of the capture program. Signals only raise a flag: the
// render loops notice it and take the same clean-up path as any failure.
#include "tools/capture/report.h"

#include <cstdarg>
#include <cstdio>

volatile std::sig_atomic_t capture_interrupted = 0;

void capture_log(const char* format, ...) {
  std::fputs("8k624-capture: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

namespace {

void note_interrupt(int) { capture_interrupted = 1; }

}  // namespace

void install_capture_signals() {
  struct sigaction action{};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write or poll returns EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
