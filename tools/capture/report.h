// The capture's one channel for messages: the error stream, behind the prefix
// "8k624-capture: ", and the interrupt flag that every long loop watches.
#pragma once

#include <csignal>

extern volatile std::sig_atomic_t capture_interrupted;  // set by SIGINT/SIGTERM

// printf-style, to the error stream behind the prefix; adds no line end.
void capture_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Catches SIGINT and SIGTERM into capture_interrupted (so partial files can be
// removed) and ignores SIGPIPE and SIGXFSZ (so failed writes return errors).
void install_capture_signals();
