// The music: two drum waveforms synthesised once at start-up, and the audio
// callback that sequences the built-in song and mixes it into 16-bit samples.
//
// Threads: everything the callback reads (output_rate, samples_per_step,
// the drums, mix_buffer, mix_capacity) is written before audio is unpaused and
// left alone until it is paused again. The sequencer state and the contents
// of mix_buffer belong to the callback alone. Where the tune lies in a
// device's stream, and how far that stream has been played, is the business
// of the program that plays it.
#pragma once

#include <array>
#include <cstdint>

extern int output_rate;       // samples per second of the mono 16-bit output
extern int samples_per_step;  // output samples per hundredth of a second

extern int32_t* drum_low;   // 24 * samples_per_step samples: lower, noisier drum
extern int32_t* drum_high;  // 24 * samples_per_step samples: higher, cleaner drum

extern int32_t* mix_buffer;  // generated samples not yet delivered, at its start
extern int mix_capacity;     // room in mix_buffer, in samples: 2 * rate
extern int32_t mix_count;    // samples waiting in mix_buffer

// Sequencer state, the callback's own.
extern int32_t song_pos;   // row 0..767
extern int32_t transpose;  // semitones added to every note
extern uint8_t lead_on;    // the lead voice sounds
extern uint8_t tail_mute;  // rows 48..63 of a block carry the bass alone

extern const std::array<int16_t, 36> note_table;  // floor(1000 * 2^(n/12))
extern const std::array<int8_t, 64> song_table;   // 32 lead notes, 32 bass notes

// Starting constants of the drum sweep over n samples: the amplitude falls by
// amplitude_step per sample, the phase advances by phase_step, which itself
// falls by step_decrement per sample and so reaches zero at the end.
struct DrumSweep {
  int32_t amplitude_step;  // 35000 / n in single precision, truncated
  float phase_step;        // 386 / n, radians per sample
  float step_decrement;    // 386 / n^2
};

// The sweep constants for drums of n > 0 samples.
DrumSweep drum_sweep(int32_t n);
// Samples in each drum buffer: 24 * samples_per_step, four song rows.
int32_t drum_length();
// Samples in one song row: 6 * samples_per_step.
int32_t row_length();

// Fills drum_low and drum_high from show_rand(), exactly 4 draws per sample;
// false if memory ran out.
bool synthesize_instruments();
// Frees the drums, each only if it was allocated.
void free_instruments();
// Allocates mix_buffer for two seconds at output_rate (none at a rate of
// 0); false if memory ran out.
bool allocate_mix_buffer();
// Frees mix_buffer if it was allocated.
void free_mix_buffer();
// Puts the sequencer on the first row of the song with nothing waiting in
// mix_buffer, as before the first callback.
void reset_sequencer();
// The audio callback, in the form SDL's audio thread calls it: writes
// the song's next min(len / 2, mix_capacity - row_length()) signed 16-bit
// little-endian samples; never allocates, locks or blocks.
void audio_callback(void* userdata, uint8_t* stream, int len);
