// Every way the program can fail, each run through run_demo to its end in a
// child process, so that the demo's globals start fresh: real SDL failures
// where SDL can produce them (unknown drivers), and injected ones where it
// cannot (mode sets, surface locks, memory), by SDL and C library functions
// that this test program defines in front of the real ones.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "demo/demo.h"
#include "shell/show.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define UNDER_ASAN 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#endif

namespace {

// What the next child run injects. Counts are 1-based: 0 injects nothing.
struct Faults {
  int fail_mode_set = 0;    // this SDL_SetVideoMode call returns no surface
  bool must_lock = false;   // surfaces come back needing a lock
  int fail_lock = 0;        // this SDL_LockSurface call fails
  int key_after_flips = 0;  // an F press is pending once this many frames are shown
  int quit_after_flips = 0; // a window close is pending once this many frames are shown
  bool virtual_clock = false;  // each SDL_GetTicks is 250 ms on; SDL_Delay returns at once
  enum Starve { NONE, BEFORE_PICTURE, BEFORE_SPHERE, BEFORE_INSTRUMENTS, INSTRUMENTS_FIT };
  Starve starve = NONE;
};

// What the child saw, sent back to the test through a pipe.
struct Observed {
  int status = -1;
  int init_calls = 0;
  int init_successes = 0;
  int quit_calls = 0;
  int mode_sets = 0;
  int locks = 0;
  int flips = 0;
  int final_ticks = 0;
  int leaks = 0;
};

Faults faults;
Observed observed;
SDL_Surface* flagged_surface = nullptr;
std::atomic<Uint32> virtual_now{0};
bool key_sent = false;
bool quit_sent = false;
void* volatile starved_block = nullptr;  // volatile: the draining mallocs must stay

// Whether a call comes from this program (the demo library is linked into it)
// rather than from inside SDL, which calls some of these functions itself.
bool from_demo(const void* return_address) {
  Dl_info caller{}, demo{};
  return dladdr(return_address, &caller) != 0 &&
         dladdr(reinterpret_cast<const void*>(&run_demo), &demo) != 0 &&
         caller.dli_fbase == demo.dli_fbase;
}
#define FROM_DEMO from_demo(__builtin_return_address(0))

template <typename F>
F* real(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

std::size_t address_space_in_use() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Allocates blocks of `size` until none is left.
void take_all(std::size_t size) {
  while (void* block = std::malloc(size)) starved_block = block;
}

// Caps the address space at what is in use plus `headroom`. With no headroom
// the heap's free blocks are used up as well (and kept: the child ends soon),
// so that the very next allocation fails.
void starve_memory(std::size_t headroom) {
  // The audio thread's exit at SDL_Quit loads the unwinder on first use.
  dlopen("libgcc_s.so.1", RTLD_NOW);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = address_space_in_use() + headroom;
  setrlimit(RLIMIT_AS, &limit);
  if (headroom > 0) return;
  for (std::size_t size = std::size_t{1} << 20; size >= 8; size /= 2) take_all(size);
  for (std::size_t size = 1024; size > 0; --size) take_all(size);
}

}  // namespace

// The functions below stand in for SDL's and the C library's for calls from
// the demo library; each forwards to the real one unless a fault is due.
extern "C" {

int SDL_Init(Uint32 flags) {
  const int result = real<int(Uint32)>("SDL_Init")(flags);
  if (FROM_DEMO) {
    ++observed.init_calls;
    if (result == 0) ++observed.init_successes;
  }
  return result;
}

// The flag is taken off before the video subsystem frees the surface, which
// the demo may quit on its own before SDL_Quit.
void unflag_surface() {
  if (flagged_surface) flagged_surface->flags &= ~SDL_ASYNCBLIT;
  flagged_surface = nullptr;
}

void SDL_QuitSubSystem(Uint32 flags) {
  if (flags & SDL_INIT_VIDEO) unflag_surface();
  real<void(Uint32)>("SDL_QuitSubSystem")(flags);
}

void SDL_Quit() {
  if (FROM_DEMO) ++observed.quit_calls;
  unflag_surface();
  real<void()>("SDL_Quit")();
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  if (FROM_DEMO && ++observed.mode_sets == faults.fail_mode_set) {
    SDL_SetError("injected mode failure");
    return nullptr;
  }
  SDL_Surface* surface =
      real<SDL_Surface*(int, int, int, Uint32)>("SDL_SetVideoMode")(width, height, bpp, flags);
  // The show's picture is allocated right after the first mode set.
  if (faults.starve == Faults::BEFORE_PICTURE && observed.mode_sets == 1) starve_memory(0);
  // SDL_ASYNCBLIT is the one SDL_MUSTLOCK flag the dummy driver copes with.
  if (surface && faults.must_lock) {
    surface->flags |= SDL_ASYNCBLIT;
    flagged_surface = surface;
  }
  return surface;
}

int SDL_LockSurface(SDL_Surface* surface) {
  if (FROM_DEMO && ++observed.locks == faults.fail_lock) {
    SDL_SetError("injected lock failure");
    return -1;
  }
  return real<int(SDL_Surface*)>("SDL_LockSurface")(surface);
}

int SDL_Flip(SDL_Surface* surface) {
  if (FROM_DEMO) ++observed.flips;
  return real<int(SDL_Surface*)>("SDL_Flip")(surface);
}

int SDL_PollEvent(SDL_Event* event) {
  if (!FROM_DEMO) return real<int(SDL_Event*)>("SDL_PollEvent")(event);
  if (faults.key_after_flips && !key_sent && observed.flips >= faults.key_after_flips) {
    key_sent = true;
    *event = SDL_Event{};
    event->type = SDL_KEYDOWN;
    event->key.state = SDL_PRESSED;
    event->key.keysym.sym = SDLK_f;
    return 1;
  }
  if (faults.quit_after_flips && !quit_sent && observed.flips >= faults.quit_after_flips) {
    quit_sent = true;
    *event = SDL_Event{};
    event->type = SDL_QUIT;
    return 1;
  }
  return real<int(SDL_Event*)>("SDL_PollEvent")(event);
}

Uint32 SDL_GetTicks() {
  if (faults.virtual_clock && FROM_DEMO) return virtual_now += 250;
  return real<Uint32()>("SDL_GetTicks")();
}

void SDL_Delay(Uint32 ms) {
  if (!faults.virtual_clock || !FROM_DEMO) real<void(Uint32)>("SDL_Delay")(ms);
}

// The caption is set just before the sphere table is built.
void SDL_WM_SetCaption(const char* title, const char* icon) {
  real<void(const char*, const char*)>("SDL_WM_SetCaption")(title, icon);
  if (faults.starve == Faults::BEFORE_SPHERE) starve_memory(0);
}

}  // extern "C"

// The seeding comes between the sphere table and the instruments.
void show_srand(uint32_t seed) {
  seed_random(random_state, seed);
  if (faults.starve == Faults::BEFORE_INSTRUMENTS) starve_memory(0);
  // Room for the instruments at 4 MHz (two blocks of 3.84 MB), not for the
  // 32 MB mix buffer that follows them.
  if (faults.starve == Faults::INSTRUMENTS_FIT) starve_memory(std::size_t{16} << 20);
}

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Describes how a child ended: its exit status, or the signal that killed it.
int exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 1000 + WTERMSIG(wait_status);
}

struct Scenario {
  std::vector<std::string> args;
  Faults faults;
  std::map<std::string, std::string> env;
};

struct ChildRun {
  Observed observed;
  std::string err;
  int exit = -1;  // how the child process itself ended
};

// Runs run_demo with the scenario's arguments, faults and environment in a
// child process, capturing its error stream.
ChildRun run_in_child(const Scenario& scenario) {
  std::fflush(nullptr);
  FILE* err_file = std::tmpfile();
  int result_pipe[2];
  if (!err_file || pipe(result_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(result_pipe[0]);
    dup2(fileno(err_file), STDERR_FILENO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto& [name, value] : scenario.env) setenv(name.c_str(), value.c_str(), 1);
    faults = scenario.faults;
    std::vector<std::string> args = scenario.args;
    args.insert(args.begin(), "8k624");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    observed.status = run_demo(static_cast<int>(args.size()), argv.data());
    observed.final_ticks = ticks;
#ifdef UNDER_ASAN
    observed.leaks = __lsan_do_recoverable_leak_check();
#endif
    (void)!write(result_pipe[1], &observed, sizeof observed);
    _exit(0);
  }
  close(result_pipe[1]);
  ChildRun run;
  if (read(result_pipe[0], &run.observed, sizeof run.observed) != sizeof run.observed)
    run.observed = Observed{};
  close(result_pipe[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.exit = exit_code(wait_status);
  std::rewind(err_file);
  run.err = read_all(fileno(err_file));
  std::fclose(err_file);
  return run;
}

// The checks every scenario shares: the child ended normally, and SDL_Quit
// was called exactly when SDL_Init had succeeded.
void expect_orderly(const ChildRun& run, int status, const std::string& err) {
  EXPECT_EQ(run.exit, 0) << "the child did not end normally; its error stream:\n" << run.err;
  EXPECT_EQ(run.observed.status, status);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.observed.quit_calls, run.observed.init_successes);
  EXPECT_EQ(run.observed.leaks, 0);
}

const std::string PREFIX = "8k624: ";

TEST(CommandLineRefused, EndsBeforeSdlIsInitialised) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-h"}, 0, ""},
      {{"-f", "-?"}, 0, ""},
      {{"-x", "-h"}, 2, PREFIX + "Invalid option '-x'.\n"},
      {{"-s99"}, 2, PREFIX + "Unusable audio frequency '-s99', must be at least 100 and below 268435456 Hz.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ChildRun run = run_in_child({c.args, {}, {}});
    expect_orderly(run, c.status, c.err);
    EXPECT_EQ(run.observed.init_calls, 0);
    EXPECT_EQ(run.observed.quit_calls, 0);
  }
}

TEST(SdlInitFails, ReportsSdlErrorAndSkipsSdlQuit) {
  const ChildRun run = run_in_child({{}, {}, {{"SDL_VIDEODRIVER", "nonexistent"}}});
  expect_orderly(run, 1, PREFIX + "Could not initialize SDL: No available video device\n");
  EXPECT_GE(run.observed.init_calls, 1);
  EXPECT_EQ(run.observed.init_successes, 0);
  EXPECT_EQ(run.observed.quit_calls, 0);
  EXPECT_EQ(run.observed.mode_sets, 0);
}

TEST(AudioDeviceFails, SilentShowRunsItsFullLength) {
  Faults clock_only;
  clock_only.virtual_clock = true;
  const ChildRun run = run_in_child({{"-v0"}, clock_only, {{"SDL_AUDIODRIVER", "nonexistent"}}});
  expect_orderly(run, 0, PREFIX + "Couldn't open SDL audio: No available audio device\n");
  EXPECT_EQ(run.observed.quit_calls, 1);
  EXPECT_GE(run.observed.final_ticks, 1536) << "the show stopped before its end";
  EXPECT_GT(run.observed.flips, 300);
}

TEST(FirstModeSetFails, ReportsSdlErrorAndQuitsSdl) {
  Faults first_fails;
  first_fails.fail_mode_set = 1;
  const ChildRun run = run_in_child({{}, first_fails, {}});
  expect_orderly(run, 1, PREFIX + "Can't SDL_SetVideoMode(): injected mode failure\n");
  EXPECT_EQ(run.observed.quit_calls, 1);
  EXPECT_EQ(run.observed.flips, 0);
}

TEST(ToggleModeSetFails, EndsWithoutAnotherFrame) {
  Faults toggle_fails;
  toggle_fails.key_after_flips = 2;
  toggle_fails.fail_mode_set = 2;
  const ChildRun run = run_in_child({{}, toggle_fails, {}});
  expect_orderly(run, 1, PREFIX + "Can't SDL_SetVideoMode(): injected mode failure\n");
  EXPECT_EQ(run.observed.mode_sets, 2);
  EXPECT_EQ(run.observed.quit_calls, 1);
  EXPECT_EQ(run.observed.flips, 2);
}

TEST(SurfaceLockFails, EndsBeforeDrawingThatFrame) {
  for (const int failing_lock : {1, 3}) {
    SCOPED_TRACE(failing_lock);
    Faults lock_fails;
    lock_fails.must_lock = true;
    lock_fails.fail_lock = failing_lock;
    const ChildRun run = run_in_child({{}, lock_fails, {}});
    expect_orderly(run, 1, PREFIX + "Can't lock surface.\n");
    EXPECT_EQ(run.observed.locks, failing_lock);
    EXPECT_EQ(run.observed.quit_calls, 1);
    EXPECT_EQ(run.observed.flips, failing_lock - 1);
  }
}

TEST(SurfaceLock, TakenAndReleasedAroundEveryFrame) {
  Faults must_lock;
  must_lock.must_lock = true;
  must_lock.quit_after_flips = 3;
  const ChildRun run = run_in_child({{}, must_lock, {}});
  expect_orderly(run, 0, "");
  EXPECT_EQ(run.observed.locks, run.observed.flips);
  EXPECT_EQ(run.observed.flips, 4);
}

TEST(AllocationFails, EndsWithMessageAndQuitsSdl) {
#ifdef UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's allocator ignores the address-space limit";
#endif
  struct Case {
    Faults::Starve starve;
    std::string err;
  };
  const std::string rate_warning =
      PREFIX + "Unsupported audio frequency 4000000 Hz, must be 8000 < x < 96000.\n";
  const Case cases[] = {
      {Faults::BEFORE_PICTURE, rate_warning + PREFIX + "Not enough memory for a 640x480 picture.\n"},
      {Faults::BEFORE_SPHERE, rate_warning + PREFIX + "Not enough memory for the sphere table.\n"},
      {Faults::BEFORE_INSTRUMENTS, rate_warning + PREFIX + "Not enough memory for the instruments.\n"},
      {Faults::INSTRUMENTS_FIT, rate_warning + PREFIX + "Not enough memory for the mix buffer.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Faults starve;
    starve.starve = c.starve;
    const ChildRun run = run_in_child({{"-s4000000"}, starve, {}});
    expect_orderly(run, 1, c.err);
    EXPECT_EQ(run.observed.quit_calls, 1);
    EXPECT_EQ(run.observed.flips, 0);
  }
}

// The disk driver calls back every 10 ms here, whatever the rate (the dummy
// one would wait out the 27.56 s that a buffer lasts at 100 Hz).
TEST(LowestUsableRate, ShowRunsWithOneSamplePerStep) {
  Faults short_run;
  short_run.quit_after_flips = 5;
  ChildRun run = run_in_child({{"-s100"}, short_run,
                               {{"SDL_AUDIODRIVER", "disk"},
                                {"SDL_DISKAUDIOFILE", "/dev/null"},
                                {"SDL_DISKAUDIODELAY", "10"}}});
  const std::string disk_warning =
      "WARNING: You are using the SDL disk writer audio driver!\n"
      " Writing to file [/dev/null].\n";
  if (const auto at = run.err.find(disk_warning); at != std::string::npos)
    run.err.erase(at, disk_warning.size());
  expect_orderly(run, 0,
                 PREFIX + "Unsupported audio frequency 100 Hz, must be 8000 < x < 96000.\n");
  EXPECT_EQ(run.observed.flips, 6);
}

}  // namespace
