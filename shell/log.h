// The one channel through which the program prints: the error stream, behind
// the prefix "8k624: ".
#pragma once

// printf-style; adds no line end and flushes nothing.
void demo_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
