// The signals of the capture program. Every signal that would end the process
// only raises a flag: the render loops notice it and take the same clean-up
// path as any failure, so no signal leaves temporary files or a child behind.
#pragma once

#include <signal.h>

#include <csignal>

// The number of the first signal that asked the run to end; 0 while none has.
extern volatile std::sig_atomic_t capture_interrupted;
// Set by SIGWINCH; whoever draws the progress line clears it.
extern volatile std::sig_atomic_t terminal_resized;

// Catches every signal whose default would end the program (SIGHUP, SIGINT,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGPIPE, the profiling and
// real-time signals and the like) into capture_interrupted, and SIGWINCH
// into terminal_resized. A SIGPIPE or SIGXFSZ that a write of our own brings
// on is passed over: that write fails, and the run ends as after any failed
// write.
void install_capture_signals();
// The signals above, blocked in the calling thread from now on; returns the
// mask to restore. Threads started meanwhile inherit it, so the signals reach
// the main thread and wake its waits.
sigset_t block_capture_signals();
void restore_signal_mask(const sigset_t& mask);
// "SIGHUP" and so on; "signal N" for one without a name.
const char* signal_name(int number);
