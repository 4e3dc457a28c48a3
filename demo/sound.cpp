// The demo's stream around the show's mixer, the start-up that leaves the
// device empty before the tune, and the clock the picture follows.
#include "demo/sound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "base/log.h"
#include "music/music.h"
#include "shell/show.h"

namespace {

constexpr int64_t US_PER_MS = 1000;
constexpr int64_t US_PER_S = 1000000;
constexpr int64_t NOT_YET = std::numeric_limits<int64_t>::max();
constexpr int64_t NO_BOUND = std::numeric_limits<int64_t>::min();

constexpr Uint16 AUDIO_BUFFER_SAMPLES = 2756;

void stream_callback(void*, Uint8* stream, int len);

// The device the demo asks for: mono signed 16-bit samples, handed over by
// stream_callback, at the show's rate (set when the sound starts).
SDL_AudioSpec audio_spec{.freq = 0,
                         .format = AUDIO_S16LSB,
                         .channels = 1,
                         .silence = 0,
                         .samples = AUDIO_BUFFER_SAMPLES,
                         .padding = 0,
                         .size = 0,
                         .callback = stream_callback,
                         .userdata = nullptr};

// Silence between the device's restart and the tune: a stream that has just
// started may drop its first few milliseconds.
constexpr int64_t LEAD_IN_MS = 20;
// How long the device is left without data before the tune so that it runs
// dry, whatever it held: three of its buffers and some, as no driver of
// either library keeps more than that ahead; bounded at rates whose buffers
// last seconds.
constexpr int64_t DRAIN_BUFFERS = 3;
constexpr int64_t DRAIN_MARGIN_MS = 100;
constexpr int64_t DRAIN_LIMIT_MS = 3000;
// The library writes silence while the device is paused, between the open
// and the first call, and a device that plays only once it holds two of its
// buffers keeps one such buffer unplayed through any hold, then plays it
// before the tune. So the hold begins only once the device asks at the pace
// it plays, or at once when a buffer lasts longer than this.
constexpr int64_t PREROLL_LIMIT_MS = 250;
constexpr int64_t PREROLL_LOWEST_RATE = AUDIO_BUFFER_SAMPLES * 1000 / PREROLL_LIMIT_MS;
// How many calls tell the device's queue, and then whether it fell behind.
// A device falls behind by the few milliseconds of silence a server plays
// when it misses a cycle, and by as long as a server stalls (a call held up
// while it takes nothing, then silence heard). Calls that come later all at
// once by more than LAG_STEP_LIMIT_US with no such pause among them show a
// device that now keeps less ahead of the listener (or paces its calls
// slower than it plays, until it catches up with a double call).
constexpr std::size_t LAG_CALLS = 16;
constexpr int64_t LAG_STEP_LIMIT_US = 15000;
// A device that has not asked for its first buffer by then is not playing.
constexpr Uint32 FIRST_CALL_TIMEOUT_MS = 1000;
// A device that has not asked for this long beyond two of its buffers has
// stopped; the picture then goes on by the clock.
constexpr int64_t STOPPED_AFTER_MS = 500;
// After the tune's last sample is due: what a server may add after its
// stream, then a bound for a device that has stopped asking.
constexpr int64_t TAIL_MARGIN_MS = 60;
constexpr int64_t TAIL_TIMEOUT_MS = 1000;
// How long SDL_Quit may take to close the device before the process ends.
constexpr int QUIT_BOUND_MS = 300;

// Written before the device opens, read by the callback.
int64_t rate = 0;
int64_t tune_samples = 0;

// The main thread's handles on the callback.
std::atomic<bool> holding{false};  // the callback waits, the device runs dry
std::atomic<bool> stopped{false};  // the callback hands over nothing more

// Published by the callback for the main thread.
std::atomic<int64_t> delivered{0};             // stream samples handed over
std::atomic<int64_t> held_since_ms{NOT_YET};   // when the callback began to hold
std::atomic<int64_t> buffer_samples{0};        // the size of the device's requests
std::atomic<int64_t> tune_start{NOT_YET};      // the stream sample the tune begins at
std::atomic<int64_t> heard_base_us{NO_BOUND};  // when stream sample 0 is heard
std::atomic<int64_t> last_call_ms{0};
std::atomic<int64_t> calls{0};  // calls that handed over samples
static_assert(std::atomic<int64_t>::is_always_lock_free, "the callback must not lock");

// The main thread's own.
bool sound_running = false;
int64_t shown_us = 0;              // show time of the last frame; never goes back
int64_t stale_since_ms = NOT_YET;  // when the device was first seen to have stopped
int64_t clock_origin_ms = NOT_YET; // while it has: show time 0 on SDL's clock

int64_t ms_now() { return SDL_GetTicks(); }
// Milliseconds on SDL's 32-bit count, unwrapped near `near`.
int64_t unwrap(Uint32 ms, int64_t near) {
  return near + static_cast<int32_t>(ms - static_cast<Uint32>(near));
}
int64_t samples_us(int64_t samples) { return samples * US_PER_S / rate; }

// The callback's own record of how the device asks.
int64_t restart_position = NOT_YET;  // the first sample after the device ran dry
int64_t restart_ms = 0;              // when the device asked for it
int64_t previous_call_ms = 0;
int64_t previous_count = 0;

// The time since the last call, to set against how long what that call
// handed over plays (both in samples x 1000): a quarter shorter is a device
// filling up (quick), a quarter longer a pause.
int64_t since_last(int64_t now) { return (now - previous_call_ms) * rate; }
bool quick(int64_t now) { return since_last(now) * 4 < previous_count * 1000 * 3; }
bool paused(int64_t now) { return since_last(now) * 4 > previous_count * 1000 * 5; }

// Whether a call while the device is to be held starts the hold.
bool at_playing_pace(int64_t now) {
  return !quick(now) && (previous_count || rate < PREROLL_LOWEST_RATE);
}
int64_t queue_us = NOT_YET;  // how far ahead of the listener the device asks
std::array<int64_t, LAG_CALLS> recent{};  // the last calls' values
std::size_t recent_count = 0;
std::size_t calls_since_pause = LAG_CALLS;  // since a call came a quarter late

// Sorted by insertion: for sixteen values it is as quick as a selection and
// far less code.
int64_t median(std::array<int64_t, LAG_CALLS> values) {
  for (std::size_t i = 1; i < LAG_CALLS; ++i)
    for (std::size_t j = i; j > 0 && values[j - 1] > values[j]; --j) std::swap(values[j - 1], values[j]);
  return values[LAG_CALLS / 2];
}

// No sample is heard before it is handed over: a call at `now` handing over
// stream sample `from` puts sample 0 at now - from / rate at the earliest.
// A device that has run dry asks again sooner than its buffers play until it
// is full. Some play from the first of those quick calls, others only once
// they are full, and the calls look the same either way: the first sample
// after the dry run is taken to be heard halfway between the first call and
// the last quick one, which halves the error either way. The calls after
// that show how far ahead of the listener the device asks (its queue, the
// median of LAG_CALLS calls). Once a device that ran dry, or only seemed to
// (a late call while the server behind it stalled), asks at its pace again,
// it keeps that queue as before: the listener hears that far behind the
// call. Later, when the median of as many calls comes a little later than
// the queue puts it, the device fell behind (a server that played silence
// in between): the listener hears that much later. A step of more than
// LAG_STEP_LIMIT_US at once is the device keeping less ahead, unless a call
// among them paused: then a server stalled, and it counts as falling
// behind. A few late calls are the audio thread's own delays, a few early
// ones the device's bursts.
void raise_heard_base(int64_t now, int64_t from, int64_t count, bool restarted) {
  const int64_t base = heard_base_us.load(std::memory_order_relaxed);
  const int64_t earliest = now * US_PER_MS - samples_us(from);
  int64_t bound = earliest;
  const bool after_dry_run = restart_position != NOT_YET;
  const bool quick_call = quick(now);
  const bool settled = after_dry_run && !quick_call;
  const bool ran_dry = restarted || (earliest > base && !settled);
  calls_since_pause = paused(now) ? 0 : calls_since_pause + 1;
  if (ran_dry) {
    restart_position = from;
    restart_ms = now;
  } else if (after_dry_run && quick_call) {
    bound = (restart_ms + now) * (US_PER_MS / 2) - samples_us(restart_position);
  } else {
    restart_position = NOT_YET;
    const bool calibrating = queue_us == NOT_YET;
    recent[recent_count++ % LAG_CALLS] = calibrating ? base - earliest : earliest;
    if (calibrating && recent_count == LAG_CALLS) {
      queue_us = median(recent);
      recent_count = 0;
    } else if (!calibrating && recent_count >= LAG_CALLS) {
      const int64_t lag = median(recent) + queue_us - base;
      if (lag > LAG_STEP_LIMIT_US && calls_since_pause >= LAG_CALLS)
        queue_us -= lag;  // the device now keeps less ahead; nothing was lost
      else
        bound = base + lag;
    }
    if (settled && !calibrating) bound = std::max(bound, earliest + queue_us);
  }
  if (bound > base) heard_base_us.store(bound, std::memory_order_release);
  previous_call_ms = now;
  previous_count = count;
}

// The callback SDL calls: holds while asked to once the device is playing,
// places the tune behind the first call after the hold, and publishes what
// it hands over and when.
void stream_callback(void*, Uint8* stream, int len) {
  const int64_t count = len / 2;
  if (stopped.load(std::memory_order_acquire) || count <= 0 || !stream) {
    if (stream && len > 0) std::memset(stream, 0, static_cast<std::size_t>(len));
    return;
  }
  const int64_t from = delivered.load(std::memory_order_relaxed);
  buffer_samples.store(count, std::memory_order_relaxed);
  const bool to_hold = holding.load(std::memory_order_acquire);
  const bool held = to_hold && at_playing_pace(ms_now());
  if (held) {
    held_since_ms.store(ms_now(), std::memory_order_release);
    while (holding.load(std::memory_order_acquire) && !stopped.load(std::memory_order_acquire))
      SDL_Delay(1);
  }
  if (to_hold ? held : tune_start.load(std::memory_order_relaxed) == NOT_YET)
    tune_start.store(from + rate * LEAD_IN_MS / 1000, std::memory_order_relaxed);
  const int64_t now = ms_now();
  raise_heard_base(now, from, count, held);
  fill_stream(stream, from, count, tune_start.load(std::memory_order_relaxed), tune_samples);
  last_call_ms.store(now, std::memory_order_relaxed);
  delivered.store(from + count, std::memory_order_release);
  calls.fetch_add(1, std::memory_order_release);
}

// Points the error stream at /dev/null; returns the descriptor that keeps
// the real one (-1 if none could be made).
int hide_errors() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
  return saved;
}

void show_errors(int saved) {
  if (saved < 0) return;
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

// Waits until `done` holds or keep_waiting says stop; false then.
template <typename Done>
bool wait_until(Done done, KeepWaiting keep_waiting) {
  while (!done()) {
    if (!keep_waiting()) return false;
    SDL_Delay(1);
  }
  return true;
}

int64_t drain_ms() {
  const int64_t buffer_ms = buffer_samples.load(std::memory_order_relaxed) * 1000 / rate;
  return std::min(DRAIN_BUFFERS * buffer_ms + DRAIN_MARGIN_MS, DRAIN_LIMIT_MS);
}

// The show's microseconds heard by `now_ms`, and no more than the device
// has been given; NOT_YET before the tune is placed.
int64_t heard_show_us(int64_t now_ms) {
  const int64_t start = tune_start.load(std::memory_order_relaxed);
  const int64_t base = heard_base_us.load(std::memory_order_acquire);
  if (start == NOT_YET || base == NO_BOUND) return NOT_YET;
  const int64_t given = samples_us(delivered.load(std::memory_order_acquire) - start);
  return std::min(now_ms * US_PER_MS - base - samples_us(start), given);
}

// Whether the device has stopped asking for half a second of the main
// thread's own running time (a stopped process sees its device late, not
// stopped).
bool device_stopped(int64_t now_ms) {
  const int64_t buffer_ms = buffer_samples.load(std::memory_order_relaxed) * 1000 / rate;
  const int64_t last = unwrap(static_cast<Uint32>(last_call_ms.load(std::memory_order_relaxed)),
                              now_ms);
  if (now_ms - last <= 2 * buffer_ms + DRAIN_MARGIN_MS) {
    stale_since_ms = NOT_YET;
    return false;
  }
  if (stale_since_ms == NOT_YET || stale_since_ms < last) stale_since_ms = now_ms;
  return now_ms - stale_since_ms >= STOPPED_AFTER_MS;
}

}  // namespace

void fill_stream(Uint8* out, int64_t from, int64_t count, int64_t start, int64_t length) {
  std::memset(out, 0, 2 * static_cast<std::size_t>(count));
  if (start == NOT_YET) return;
  const int64_t first = std::clamp(start - from, int64_t{0}, count);
  const int64_t last = std::clamp(start + length - from, int64_t{0}, count);
  if (last > first)
    audio_callback(nullptr, out + 2 * first, static_cast<int>(2 * (last - first)));
}

bool start_sound(KeepWaiting keep_waiting) {
  audio_spec.freq = output_rate;
  rate = output_rate;
  tune_samples = rate * SHOW_END_MS / 1000;
  holding.store(true);
  if (SDL_OpenAudio(&audio_spec, nullptr) != 0) {
    demo_log("Couldn't open SDL audio: %s\n", SDL_GetError());
    return false;
  }
  sound_running = true;
  SDL_LockAudio();
  SDL_PauseAudio(0);
  SDL_UnlockAudio();
  // The first request at the device's pace is held: from then on the device
  // only plays out what it holds, and runs dry.
  const int64_t asked = ms_now();
  const bool held = wait_until(
      [&] {
        return held_since_ms.load(std::memory_order_acquire) != NOT_YET ||
               ms_now() - asked >= FIRST_CALL_TIMEOUT_MS;
      },
      keep_waiting);
  if (!held) return false;
  const int64_t since = held_since_ms.load(std::memory_order_acquire);
  if (since != NOT_YET &&
      !wait_until([&] { return ms_now() - since >= drain_ms(); }, keep_waiting))
    return false;
  holding.store(since != NOT_YET, std::memory_order_release);
  if (since == NOT_YET) return true;  // a device slow to start is not held
  // An audio library may report the dry run as an underrun on the error
  // stream when the next buffer goes in; the run was meant, so that report
  // is not shown.
  const int64_t refilled = calls.load(std::memory_order_acquire) + 2;
  const int saved_errors = hide_errors();
  holding.store(false, std::memory_order_release);
  const bool refilling = wait_until(
      [&] { return calls.load(std::memory_order_acquire) >= refilled; }, keep_waiting);
  show_errors(saved_errors);
  // The first frame comes when the tune's first sample is heard.
  const int64_t released = ms_now();
  return refilling && wait_until(
                          [&] {
                            const int64_t now = ms_now();
                            const int64_t heard = heard_show_us(now);
                            return (heard != NOT_YET && heard >= 0) ||
                                   now - released >= FIRST_CALL_TIMEOUT_MS;
                          },
                          keep_waiting);
}

Uint32 picture_time(Uint32 now) {
  const int64_t now_ms = unwrap(now, start_time);
  int64_t target = (now_ms - static_cast<int64_t>(start_time)) * US_PER_MS;
  const int64_t heard = sound_running ? heard_show_us(now_ms) : NOT_YET;
  if (heard != NOT_YET) {
    if (!device_stopped(now_ms)) {
      clock_origin_ms = NOT_YET;
      target = heard;
    } else {
      if (clock_origin_ms == NOT_YET) clock_origin_ms = now_ms - shown_us / US_PER_MS;
      target = (now_ms - clock_origin_ms) * US_PER_MS;
    }
  }
  shown_us = std::max(shown_us, target);
  return start_time + static_cast<Uint32>(shown_us / US_PER_MS);
}

void wait_for_tune_end(KeepWaiting keep_waiting) {
  if (!sound_running) return;
  const int64_t began = ms_now();
  wait_until(
      [&] {
        const int64_t now = ms_now();
        const int64_t heard = heard_show_us(now);
        return heard == NOT_YET || device_stopped(now) ||
               heard >= (SHOW_END_MS + TAIL_MARGIN_MS) * US_PER_MS ||
               now - began >= 2 * drain_ms() + TAIL_TIMEOUT_MS;
      },
      keep_waiting);
}

void stop_sound() {
  stopped.store(true, std::memory_order_release);
  SDL_LockAudio();
  SDL_PauseAudio(1);
  SDL_UnlockAudio();
}

namespace {

constexpr int QUIT_POLL_MS = 5;
std::atomic<bool> sdl_quit_done{false};

// SDL_Quit waits for the audio thread, which may sleep a whole buffer first.
void* quit_on_own_thread(void*) {
  SDL_Quit();
  sdl_quit_done = true;
  return nullptr;
}

}  // namespace

void quit_sdl(int status) {
  if (!sound_running) {
    SDL_Quit();
    return;
  }
  // The window goes first, on this thread, so that nothing of it is left
  // whatever becomes of the audio thread.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  pthread_t closer;
  if (pthread_create(&closer, nullptr, quit_on_own_thread, nullptr) != 0) {
    SDL_Quit();  // no thread to spare: wait for the device after all
  } else {
    for (int waited = 0; !sdl_quit_done.load(); waited += QUIT_POLL_MS) {
      if (waited >= QUIT_BOUND_MS) {
        std::fflush(stderr);
        std::_Exit(status);
      }
      SDL_Delay(QUIT_POLL_MS);
    }
    pthread_join(closer, nullptr);
  }
  sound_running = false;
}
