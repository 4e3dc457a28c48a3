// The show's random sequence, glibc's rand() computed on every C library.
#include "base/random.h"

namespace {

constexpr int LAG_FAR = 31;     // x[i-31]
constexpr int LAG_NEAR = 3;     // x[i-3]
constexpr int WARM_UP = 310;    // steps before the first output

// One step of the Lehmer seed sequence, 16807 * word mod (2^31 - 1), by
// Schrage's method so that nothing overflows 32 bits.
int32_t lehmer_step(int32_t word) {
  const int32_t hi = word / 127773;
  const int32_t lo = word % 127773;
  int32_t next = 16807 * lo - 2836 * hi;
  if (next < 0) next += 2147483647;
  return next;
}

}  // namespace

RandomState random_state{};

void seed_random(RandomState& state, uint32_t seed) {
  int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
  state.words[0] = static_cast<uint32_t>(word);
  for (int i = 1; i < LAG_FAR; ++i) {
    word = lehmer_step(word);
    state.words[i] = static_cast<uint32_t>(word);
  }
  state.front = LAG_NEAR;
  state.rear = 0;
  for (int i = 0; i < WARM_UP; ++i) next_random(state);
}

int next_random(RandomState& state) {
  uint32_t& sum = state.words[state.front];
  sum += state.words[state.rear];
  if (++state.front == LAG_FAR) state.front = 0;
  if (++state.rear == LAG_FAR) state.rear = 0;
  return static_cast<int>(sum >> 1);
}

__attribute__((weak)) void show_srand(uint32_t seed) { seed_random(random_state, seed); }

__attribute__((weak)) int show_rand() { return next_random(random_state); }
