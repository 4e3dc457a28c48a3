// Drum synthesis: both drum waveforms in one pass at start-up, a falling sine
// sweep with a falling envelope and a noisy phase. The steps are kept in the
// order and precision they are defined in (single-precision phase rounded at
// every step, double-precision sines, truncation toward zero) because the
// drums, and the random draws they consume, must come out the same everywhere.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/random.h"
#include "music/music.h"

int samples_per_step = 0;
int32_t* drum_low = nullptr;
int32_t* drum_high = nullptr;

namespace {

constexpr int32_t STEPS_PER_DRUM = 24;      // four rows of six steps
constexpr int32_t START_AMPLITUDE = 24680;  // also bounds the noise draws
constexpr float TOTAL_AMPLITUDE_FALL = 35000.0f;
constexpr double TOTAL_PHASE_SWEEP = 386.0;  // twice the radians swept
constexpr double LOW_PITCH_RATIO = 0.5;      // drum_low an octave down
constexpr int32_t LOW_SHIFT_LIMIT = 65535;   // caps drum_low's disturbance
constexpr double LOW_NOISE_SCALE = 80000.0;  // noise units per radian
constexpr double HIGH_NOISE_SCALE = 60000.0;
constexpr int32_t HIGH_SMOOTHING = 3;

// One draw reduced by the amplitude, the sign following the draw, so within
// 0 .. |amplitude| - 1. At an amplitude of exactly 0 the draw is still taken,
// so that the sequence always moves on by four per sample, but counts as 0;
// both outputs are 0 at that sample anyway, so the choice only shapes the
// noise carried forward.
int32_t draw_below(int32_t amplitude) {
  const int32_t draw = show_rand();
  return amplitude == 0 ? 0 : draw % amplitude;
}

void sweep_drums(int32_t* low, int32_t* high, int32_t n) {
  const DrumSweep sweep = drum_sweep(n);
  int32_t amplitude = START_AMPLITUDE;
  float phase = 0.0f;
  float phase_step = sweep.phase_step;
  int32_t noise_a = 0;  // white noise fed back at half strength
  int32_t noise_b = 0;  // noise fed back at two thirds strength, smoothed
  for (int32_t i = 0; i < n; ++i) {
    // Four statements, not one expression: the draws must be taken in order.
    const int32_t r1 = draw_below(amplitude);
    const int32_t r2 = draw_below(amplitude);
    const int32_t r3 = draw_below(amplitude);
    const int32_t r4 = draw_below(amplitude);
    noise_a = (noise_a >> 1) + r1 - r2;
    noise_b = (r3 - r4) + 2 * noise_b;
    const double carrier = std::sin(static_cast<double>(phase));
    noise_a = static_cast<int32_t>(noise_a * carrier);
    noise_b = static_cast<int32_t>((noise_b / HIGH_SMOOTHING) * carrier);
    const int32_t low_shift = std::clamp(2 * noise_a, -LOW_SHIFT_LIMIT, LOW_SHIFT_LIMIT);
    low[i] = static_cast<int32_t>(
        amplitude * std::sin(phase * LOW_PITCH_RATIO + low_shift / LOW_NOISE_SCALE));
    high[i] = static_cast<int32_t>(amplitude * std::sin(phase + noise_b / HIGH_NOISE_SCALE));
    amplitude -= sweep.amplitude_step;
    phase += phase_step;
    phase_step -= sweep.step_decrement;
  }
}

int32_t* allocate_drum(int32_t n) {
  return static_cast<int32_t*>(std::calloc(static_cast<std::size_t>(n), sizeof(int32_t)));
}

}  // namespace

DrumSweep drum_sweep(int32_t n) {
  const double samples = n;
  return DrumSweep{
      static_cast<int32_t>(TOTAL_AMPLITUDE_FALL / static_cast<float>(n)),
      static_cast<float>(TOTAL_PHASE_SWEEP / samples),
      static_cast<float>(TOTAL_PHASE_SWEEP / (samples * samples)),
  };
}

int32_t drum_length() { return STEPS_PER_DRUM * samples_per_step; }

bool synthesize_instruments() {
  free_instruments();
  const int32_t n = drum_length();
  if (n <= 0) return true;  // no samples, no draws
  drum_low = allocate_drum(n);
  if (!drum_low) return false;
  drum_high = allocate_drum(n);
  if (!drum_high) return false;
  sweep_drums(drum_low, drum_high, n);
  return true;
}

void free_instruments() {
  std::free(drum_low);
  drum_low = nullptr;
  std::free(drum_high);
  drum_high = nullptr;
}
