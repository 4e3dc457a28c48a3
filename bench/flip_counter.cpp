// Counts the frames a program presents, without changing it: preloaded with
// LD_PRELOAD, it wraps SDL_Flip (the real one found with dlsym RTLD_NEXT, on
// whichever SDL 1.2 library the program runs) and prints at exit, to stderr,
// the frame rate over the run, the time spent in the flip, the processor
// time of the whole process (every thread), and the rate in each part of the
// show's timeline, timed from the first flip.
//
// With FLIP_LOG=<file> it also writes a line for every flip (when it was
// called and when it returned, on CLOCK_MONOTONIC, and the hash of the frame)
// and for every audio callback (when it was called and the bytes asked for),
// so that a test can set what was shown and asked for against what was heard;
// and, for each name in FLIP_LOG_ENV (comma-separated), the value that
// variable had in the program at its first flip.
#include <SDL.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/timeline.h"
#include "bench/frame_hash.h"

namespace {

using FlipFunction = int (*)(SDL_Surface*);
using OpenAudioFunction = int (*)(SDL_AudioSpec*, SDL_AudioSpec*);
using AudioCallback = void (*)(void*, Uint8*, int);

// The timeline entries that begin the show's parts, its phases as the
// benchmarks name them (ticks 0, 256, 384, 416, 512, 768, 1024, 1152 and
// 1344); the last part runs to the end entry.
constexpr std::array<std::size_t, 9> PART_FIRST_ENTRIES{0, 1, 2, 4, 6, 10, 13, 14, 15};
constexpr std::size_t PARTS = PART_FIRST_ENTRIES.size();

// Where part p begins, in seconds of the show; part PARTS is the end.
constexpr double part_start(std::size_t part) {
  const TimelineEntry& entry = part < PARTS ? timeline[PART_FIRST_ENTRIES[part]] : timeline.back();
  return entry.start_tick * TICK_MS / 1000.0;
}
static_assert(part_start(PARTS) == SHOW_END_MS / 1000.0);

FlipFunction real_flip = nullptr;
long frames = 0;
double first_flip = 0, last_flip = 0;
double flip_seconds = 0, worst_flip = 0, worst_gap = 0;
std::array<long, PARTS> part_frames{};

struct FlipRecord {
  int64_t called_ns, returned_ns;
  uint64_t hash;
};
struct CallbackRecord {
  int64_t called_ns;
  int len;
};

const char* const log_path = std::getenv("FLIP_LOG");
std::vector<FlipRecord> flip_log;
std::string environment_seen;  // "env NAME value" lines
// Written by the audio thread into room set aside before it starts; read at
// exit, after the program has closed its audio device.
constexpr std::size_t CALLBACK_ROOM = 1 << 16;
std::array<CallbackRecord, CALLBACK_ROOM> callback_log;
std::atomic<std::size_t> callbacks{0};
AudioCallback real_callback = nullptr;

int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double seconds(int64_t ns) { return 1e-9 * static_cast<double>(ns); }

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// User and system time of every thread the process ran.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t part_of(double show_time) {
  std::size_t part = 0;
  while (part + 1 < PARTS && show_time >= part_start(part + 1)) ++part;
  return part;
}

void count_frame(double called, double returned) {
  if (frames == 0) first_flip = called;
  else if (called - last_flip > worst_gap) worst_gap = called - last_flip;
  last_flip = called;
  ++frames;
  flip_seconds += returned - called;
  if (returned - called > worst_flip) worst_flip = returned - called;
  ++part_frames[part_of(called - first_flip)];
}

// The program's own view of the variables named in FLIP_LOG_ENV.
void note_environment() {
  const char* names = std::getenv("FLIP_LOG_ENV");
  for (std::string rest = names ? names : ""; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    const std::string name = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const char* value = std::getenv(name.c_str());
    environment_seen += "env " + name + (value ? " " + std::string(value) : "") + "\n";
  }
}

void write_log() {
  std::FILE* file = std::fopen(log_path, "w");
  if (!file) {
    std::fprintf(stderr, "flip-counter: can't write %s\n", log_path);
    return;
  }
  std::fputs(environment_seen.c_str(), file);
  for (const FlipRecord& flip : flip_log)
    std::fprintf(file, "flip %lld %lld %016llx\n", static_cast<long long>(flip.called_ns),
                 static_cast<long long>(flip.returned_ns),
                 static_cast<unsigned long long>(flip.hash));
  const std::size_t count = std::min(callbacks.load(std::memory_order_acquire), CALLBACK_ROOM);
  for (std::size_t i = 0; i < count; ++i)
    std::fprintf(file, "audio %lld %d\n", static_cast<long long>(callback_log[i].called_ns),
                 callback_log[i].len);
  std::fclose(file);
}

__attribute__((destructor)) void report() {
  if (log_path) write_log();
  if (frames < 2) {
    std::fprintf(stderr, "flip-counter: frames=%ld\n", frames);
    return;
  }
  const double span = last_flip - first_flip;
  std::fprintf(stderr,
               "flip-counter: frames=%ld seconds=%.2f fps=%.2f flip_ms=%.2f "
               "flip_worst_ms=%.1f gap_worst_ms=%.1f cpu_s=%.2f\n",
               frames, span, (frames - 1) / span, 1e3 * flip_seconds / frames,
               1e3 * worst_flip, 1e3 * worst_gap, cpu_seconds());
  std::fprintf(stderr, "flip-counter: part_fps=");
  for (std::size_t part = 0; part < PARTS; ++part) {
    const double length = part_start(part + 1) - part_start(part);
    std::fprintf(stderr, "%s%.1f", part ? "," : "", part_frames[part] / length);
  }
  std::fprintf(stderr, "\n");
}

void logged_callback(void* userdata, Uint8* stream, int len) {
  const std::size_t index = callbacks.load(std::memory_order_relaxed);
  if (index < CALLBACK_ROOM) {
    callback_log[index] = {now_ns(), len};
    callbacks.store(index + 1, std::memory_order_release);
  }
  real_callback(userdata, stream, len);
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface* surface) {
  if (!real_flip) real_flip = reinterpret_cast<FlipFunction>(dlsym(RTLD_NEXT, "SDL_Flip"));
  const uint64_t hash = log_path && surface && surface->format->BitsPerPixel == 8
                            ? frame_hash(static_cast<const uint8_t*>(surface->pixels),
                                         surface->pitch, surface->w, surface->h)
                            : 0;
  const int64_t called = now_ns();
  const int result = real_flip(surface);
  const int64_t returned = now_ns();
  count_frame(seconds(called), seconds(returned));
  if (log_path) {
    if (flip_log.empty()) note_environment();
    flip_log.push_back({called, returned, hash});
  }
  return result;
}

extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  static const auto real_open =
      reinterpret_cast<OpenAudioFunction>(dlsym(RTLD_NEXT, "SDL_OpenAudio"));
  if (!log_path || !desired) return real_open(desired, obtained);
  real_callback = desired->callback;
  SDL_AudioSpec wrapped = *desired;
  wrapped.callback = logged_callback;
  const int result = real_open(&wrapped, obtained);
  // Without an obtained spec SDL writes what it settled on into the request.
  *desired = wrapped;
  desired->callback = real_callback;
  return result;
}

// A program that ends without waiting for its audio device to close still
// leaves its log and its figures.
extern "C" [[noreturn]] void _Exit(int status) {
  report();
  std::fflush(stderr);
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
