// The drum synthesis: the buffers against a plain transcription of the sweep,
// the envelope and phase facts at the usual rates, the bounds of every sample,
// and the exact number of random draws it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/random.h"
#include "music/music.h"
#include "unit/music_render.h"

namespace {

// The sweep as it is defined, step by step, with what the envelope did.
struct ReferenceDrums {
  std::vector<int32_t> low, high;
  std::vector<int32_t> amplitudes;  // the amplitude used at each sample
  float final_phase = 0.0f;
};

int32_t reduced(int32_t draw, int32_t amplitude) {
  return amplitude == 0 ? 0 : draw % amplitude;
}

ReferenceDrums reference_drums(int32_t n) {
  ReferenceDrums d;
  int32_t amplitude = 24680;
  const int32_t amplitude_step = static_cast<int32_t>(35000.0f / static_cast<float>(n));
  float phase = 0.0f;
  float phase_step = static_cast<float>(386.0 / n);
  const float step_decrement = static_cast<float>(386.0 / (static_cast<double>(n) * n));
  int32_t noise_a = 0;
  int32_t noise_b = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r1 = reduced(show_rand(), amplitude);
    const int32_t r2 = reduced(show_rand(), amplitude);
    const int32_t r3 = reduced(show_rand(), amplitude);
    const int32_t r4 = reduced(show_rand(), amplitude);
    noise_a = (noise_a >> 1) + r1 - r2;
    noise_b = (r3 - r4) + 2 * noise_b;
    const double s = std::sin(static_cast<double>(phase));
    noise_a = static_cast<int32_t>(static_cast<double>(noise_a) * s);
    noise_b = static_cast<int32_t>(static_cast<double>(noise_b / 3) * s);
    int32_t c = 2 * noise_a;
    if (c > 65535) c = 65535;
    if (c < -65535) c = -65535;
    d.low.push_back(static_cast<int32_t>(
        amplitude * std::sin(static_cast<double>(phase) * 0.5 + c / 80000.0)));
    d.high.push_back(static_cast<int32_t>(
        amplitude * std::sin(static_cast<double>(phase) + noise_b / 60000.0)));
    d.amplitudes.push_back(amplitude);
    amplitude = amplitude - amplitude_step;
    phase = phase + phase_step;
    phase_step = phase_step - step_decrement;
  }
  d.final_phase = phase;
  return d;
}

struct RateCase {
  int rate;
  int32_t n;
  int32_t amplitude_step;
  int32_t first_negative;  // first sample with a negative amplitude, or -1
  int32_t last_amplitude;
};

// 32000 Hz passes through an amplitude of exactly 0 (at sample 6170), and
// 22050 and 7999 Hz are not multiples of 100 Hz.
constexpr RateCase RATE_CASES[] = {
    {44100, 10584, 3, 8227, -7069}, {48000, 11520, 3, 8227, -9877},
    {8000, 1920, 18, 1372, -9862},  {96000, 23040, 1, -1, 1641},
    {32000, 7680, 4, 6171, -6036},  {22050, 5280, 6, 4114, -6994},
    {7999, 1896, 18, 1372, -9430},  {100, 24, 1458, 17, -8854},
};

int32_t first_negative(const std::vector<int32_t>& amplitudes) {
  for (std::size_t i = 0; i < amplitudes.size(); ++i)
    if (amplitudes[i] < 0) return static_cast<int32_t>(i);
  return -1;
}

using Synth = Music;

TEST_F(Synth, DrumsEqualThePlainSweepAndItsEnvelopeFacts) {
  for (const RateCase& c : RATE_CASES) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(start_music(c.rate));
    ASSERT_EQ(drum_length(), c.n);
    EXPECT_EQ(drum_sweep(c.n).amplitude_step, c.amplitude_step);

    show_srand(0);
    const ReferenceDrums d = reference_drums(c.n);
    EXPECT_EQ(std::vector<int32_t>(drum_low, drum_low + c.n), d.low);
    EXPECT_EQ(std::vector<int32_t>(drum_high, drum_high + c.n), d.high);
    EXPECT_EQ(first_negative(d.amplitudes), c.first_negative);
    EXPECT_EQ(d.amplitudes.back(), c.last_amplitude);
    // The phase step falls to zero at the end: about half of 386 radians
    // swept, the sum of the N steps, 193 + 193 / N, give or take the
    // rounding of a single-precision phase.
    EXPECT_NEAR(d.final_phase, 193.0 + 193.0 / c.n, 0.1);
  }
}

TEST_F(Synth, FinalPhaseAt44100) {
  ASSERT_TRUE(start_music(44100));
  EXPECT_NEAR(reference_drums(drum_length()).final_phase, 193.01, 0.01);
}

TEST_F(Synth, EverySampleStartsAtZeroAndStaysWithinTheStartAmplitude) {
  for (const RateCase& c : RATE_CASES) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(start_music(c.rate));
    EXPECT_EQ(drum_low[0], 0);
    EXPECT_EQ(drum_high[0], 0);
    int32_t loudest = 0;
    for (int32_t i = 0; i < c.n; ++i)
      loudest = std::max({loudest, std::abs(drum_low[i]), std::abs(drum_high[i])});
    EXPECT_LE(loudest, 24680);
    EXPECT_GT(loudest, 20000);  // a drum, not silence
  }
}

TEST_F(Synth, AZeroAmplitudeGivesSilentSamplesThere) {
  ASSERT_TRUE(start_music(32000));
  EXPECT_EQ(drum_low[6170], 0);
  EXPECT_EQ(drum_high[6170], 0);
}

TEST_F(Synth, TakesExactlyFourDrawsPerSample) {
  for (const int rate : {44100, 48000, 8000, 96000, 22050, 32000, 100}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(start_music(rate));
    const int next = show_rand();
    show_srand(0);
    for (int32_t i = 0; i < 4 * drum_length(); ++i) show_rand();
    EXPECT_EQ(show_rand(), next);
  }
}

TEST_F(Synth, BelowOneStepPerHundredthNothingIsMadeOrDrawn) {
  ASSERT_TRUE(start_music(99));
  EXPECT_EQ(drum_length(), 0);
  EXPECT_EQ(drum_low, nullptr);
  EXPECT_EQ(drum_high, nullptr);
  const int next = show_rand();
  show_srand(0);
  EXPECT_EQ(show_rand(), next);
}

TEST_F(Synth, SynthesisingAgainReplacesTheDrums) {
  ASSERT_TRUE(start_music(8000));
  const std::vector<int32_t> first(drum_high, drum_high + drum_length());
  show_srand(0);
  ASSERT_TRUE(synthesize_instruments());
  EXPECT_EQ(std::vector<int32_t>(drum_high, drum_high + drum_length()), first);
  free_instruments();
  free_instruments();  // a second free finds nothing to release
  EXPECT_EQ(drum_low, nullptr);
  EXPECT_EQ(drum_high, nullptr);
}

}  // namespace
