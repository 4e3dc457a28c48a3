// Counts the frames a program presents, without changing it: preloaded with
// LD_PRELOAD, it wraps SDL_Flip (the real one found with dlsym RTLD_NEXT, on
// whichever SDL 1.2 library the program runs) and prints at exit, to stderr,
// the frame rate over the run, the time spent in the flip, and the rate in
// each part of the show's timeline, timed from the first flip.
#include <SDL.h>
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace {

using FlipFunction = int (*)(SDL_Surface*);

// Where the show's parts begin, in seconds: ticks 0, 256, 384, 416, 512, 768,
// 1024, 1152 and 1344 of 60 ms, up to the end at tick 1536.
constexpr std::array<double, 10> PART_STARTS{0.0,   15.36, 23.04, 24.96, 30.72,
                                             46.08, 61.44, 69.12, 80.64, 92.16};
constexpr std::size_t PARTS = PART_STARTS.size() - 1;

FlipFunction real_flip = nullptr;
long frames = 0;
double first_flip = 0, last_flip = 0;
double flip_seconds = 0, worst_flip = 0, worst_gap = 0;
std::array<long, PARTS> part_frames{};

double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::size_t part_of(double show_time) {
  std::size_t part = 0;
  while (part + 1 < PARTS && show_time >= PART_STARTS[part + 1]) ++part;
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

__attribute__((destructor)) void report() {
  if (frames < 2) {
    std::fprintf(stderr, "flip-counter: frames=%ld\n", frames);
    return;
  }
  const double seconds = last_flip - first_flip;
  std::fprintf(stderr,
               "flip-counter: frames=%ld seconds=%.2f fps=%.2f flip_ms=%.2f "
               "flip_worst_ms=%.1f gap_worst_ms=%.1f\n",
               frames, seconds, (frames - 1) / seconds, 1e3 * flip_seconds / frames,
               1e3 * worst_flip, 1e3 * worst_gap);
  std::fprintf(stderr, "flip-counter: part_fps=");
  for (std::size_t part = 0; part < PARTS; ++part) {
    const double length = PART_STARTS[part + 1] - PART_STARTS[part];
    std::fprintf(stderr, "%s%.1f", part ? "," : "", part_frames[part] / length);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface* surface) {
  if (!real_flip) real_flip = reinterpret_cast<FlipFunction>(dlsym(RTLD_NEXT, "SDL_Flip"));
  const double called = now_seconds();
  const int result = real_flip(surface);
  count_frame(called, now_seconds());
  return result;
}
