// Sets how much silence an audio device holds when the program's first
// callback comes: preloaded with LD_PRELOAD, it holds SDL_PauseAudio(0) back
// until the library's audio thread has written PAUSED_BUFFERS buffers to the
// sound server while paused (silence: the callback is not called while
// paused), and holds that thread after the last of them until the program
// has unpaused. So exactly that many silent buffers go before the first one
// the callback fills, where a real start leaves it to a race.
//
// It wraps the pulse client library's pa_stream_write, which the classic
// SDL 1.2 library calls directly; the compatibility layer looks its sound
// functions up itself, so there nothing comes between. Each wait gives up
// after WAIT_LIMIT, so a device that writes less never hangs the program.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

using WriteFunction = int (*)(void*, const void*, std::size_t, void (*)(void*), int64_t, int);
using PauseFunction = void (*)(int);

constexpr auto WAIT_LIMIT = std::chrono::seconds(2);

const int wanted = [] {
  const char* setting = std::getenv("PAUSED_BUFFERS");
  return setting ? std::atoi(setting) : 0;
}();

std::mutex lock;
std::condition_variable changed;
int written = 0;
bool unpaused = false;

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int pa_stream_write(void* stream, const void* data, std::size_t bytes,
                               void (*free_data)(void*), int64_t offset, int seek) {
  static const auto write = real<WriteFunction>("pa_stream_write");
  const int result = write(stream, data, bytes, free_data, offset, seek);
  std::unique_lock held(lock);
  if (++written == wanted) {
    changed.notify_all();
    changed.wait_for(held, WAIT_LIMIT, [] { return unpaused; });
  }
  return result;
}

extern "C" void SDL_PauseAudio(int pause_on) {
  static const auto pause = real<PauseFunction>("SDL_PauseAudio");
  if (!pause_on) {
    std::unique_lock held(lock);
    changed.wait_for(held, WAIT_LIMIT, [] { return written >= wanted; });
  }
  pause(pause_on);
  if (!pause_on) {
    const std::lock_guard held(lock);
    unpaused = true;
    changed.notify_all();
  }
}
