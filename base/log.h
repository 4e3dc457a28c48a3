// The one channel through which a program prints: the error stream, behind
// the program's own prefix ("8k624: " unless the program sets another).
#pragma once

// Sets the prefix of every later message; the text must outlive the program.
void set_log_prefix(const char* prefix);
// printf-style; adds no line end and flushes nothing.
void demo_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
