// Signal handlers that only note what came; the list of ending signals is
// every one whose default action terminates, less those that report a fault
// in the program itself (SIGSEGV and the like), which must stay fatal.
#include "tools/capture/signals.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

volatile std::sig_atomic_t capture_interrupted = 0;
volatile std::sig_atomic_t terminal_resized = 0;

namespace {

constexpr std::array ENDING_SIGNALS{SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                                    SIGALRM, SIGTERM,   SIGVTALRM, SIGPROF, SIGPOLL,
                                    SIGPWR,  SIGXCPU,   SIGSTKFLT};

void note_interrupt(int number) {
  if (!capture_interrupted) capture_interrupted = number;
}

// SIGPIPE and SIGXFSZ that the process brings on itself, by writing to a
// closed pipe or past the file size limit, are left to the write, which
// then fails and is handled as a failed write; sent by another process they
// end the run like the rest.
void note_sent_signal(int number, siginfo_t* info, void*) {
  if (info && info->si_pid == getpid()) return;
  note_interrupt(number);
}

void note_resize(int) { terminal_resized = 1; }

sigset_t caught_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : ENDING_SIGNALS) sigaddset(&set, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  for (const int number : {SIGWINCH, SIGPIPE, SIGXFSZ}) sigaddset(&set, number);
  return set;
}

void catch_signal(int number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write, poll or wait returns EINTR
  sigaction(number, &action, nullptr);
}

}  // namespace

void install_capture_signals() {
  for (const int number : ENDING_SIGNALS) catch_signal(number, note_interrupt);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) catch_signal(number, note_interrupt);
  catch_signal(SIGWINCH, note_resize);
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction action{};
    action.sa_sigaction = note_sent_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(number, &action, nullptr);
  }
}

sigset_t block_capture_signals() {
  const sigset_t blocked = caught_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  return previous;
}

void restore_signal_mask(const sigset_t& mask) { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }

const char* signal_name(int number) {
  static thread_local std::array<char, 24> name{};
  if (const char* abbreviation = sigabbrev_np(number)) {
    std::snprintf(name.data(), name.size(), "SIG%s", abbreviation);
  } else if (number >= SIGRTMIN && number <= SIGRTMAX) {
    std::snprintf(name.data(), name.size(), "SIGRTMIN+%d", number - SIGRTMIN);
  } else {
    std::snprintf(name.data(), name.size(), "signal %d", number);
  }
  return name.data();
}
