// The show's own random sequence against the C library's: on glibc the two
// must agree draw for draw; on any C library the first draws after seed 0
// are glibc's known values.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/random.h"

namespace {

TEST(Random, FirstDrawsAfterSeedZeroAreGlibcs) {
  RandomState state{};
  seed_random(state, 0);
  EXPECT_EQ(next_random(state), 1804289383);
  EXPECT_EQ(next_random(state), 846930886);
  EXPECT_EQ(next_random(state), 1681692777);
}

TEST(Random, SeedZeroCountsAsOne) {
  RandomState zero{}, one{};
  seed_random(zero, 0);
  seed_random(one, 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(next_random(zero), next_random(one));
}

#if defined(__GLIBC__)
// Longer than the whole show takes at the highest rate (about 1.2 million
// draws at 96000 Hz) many times over, from seeds that stress the seeding's
// sign handling.
TEST(Random, EqualsTheCLibrarysSequenceOverALongRun) {
  for (const unsigned seed : {0u, 1u, 624u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    std::srand(seed);
    show_srand(seed);
    for (int i = 0; i < 4'000'000; ++i) {
      const int expected = std::rand();
      const int drawn = show_rand();
      if (drawn != expected) FAIL() << "seed " << seed << ", draw " << i;
    }
  }
}
#endif

TEST(Random, SavingTheStateReplaysTheSequence) {
  show_srand(0);
  for (int i = 0; i < 97; ++i) show_rand();
  const RandomState saved = random_state;
  const int a = show_rand(), b = show_rand();
  random_state = saved;
  EXPECT_EQ(show_rand(), a);
  EXPECT_EQ(show_rand(), b);
}

}  // namespace
