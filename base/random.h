// The show's one random sequence: exactly the C library's rand() sequence on
// glibc after srand(seed), computed here so that every C library (musl, the
// web build's) draws the same drums, counter shake and words.
//
// glibc's generator is an additive lagged Fibonacci generator on 31 words,
// x[i] = x[i-3] + x[i-31] mod 2^32, seeded by a Lehmer sequence and run 310
// steps before its first output; each output is x[i] >> 1.
#pragma once

#include <array>
#include <cstdint>

struct RandomState {
  std::array<uint32_t, 31> words;  // the lag table
  int front, rear;                 // the two taps, 3 apart
};

// Seeds `state` as srand(seed) does (a seed of 0 counts as 1).
void seed_random(RandomState& state, uint32_t seed);
// The next draw from `state`: 0 .. 2^31 - 1.
int next_random(RandomState& state);

// The sequence every drawer takes from. A plain global: copy it to save the
// sequence's place, assign it to go back there.
extern RandomState random_state;

// seed_random and next_random on random_state. Weak, so that a test program
// that needs chosen draws can define its own in their place.
void show_srand(uint32_t seed);
int show_rand();
