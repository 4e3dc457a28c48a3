// Sequencer and mixer, run by the program's audio thread: whole song rows are rendered
// into the 32-bit mix_buffer (bass written, lead and drum added) and clamped
// once on the way out; what a request leaves over waits at the buffer's start.
// Per-row work is hoisted above plain loops that the compiler can vectorise.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "music/music.h"

int output_rate = 0;
int32_t* mix_buffer = nullptr;
int mix_capacity = 0;
int32_t mix_count = 0;

// floor(1000 * 2^(n / 12)) for n = 0..35; a value v sounds at about v / 32 Hz
// in the bass and v / 8 Hz in the lead.
constexpr std::array<int16_t, 36> note_table = {
    1000, 1059, 1122, 1189, 1259, 1334, 1414, 1498, 1587, 1681, 1781, 1887,
    2000, 2118, 2244, 2378, 2519, 2669, 2828, 2996, 3174, 3363, 3563, 3775,
    4000, 4237, 4489, 4756, 5039, 5339, 5656, 5993, 6349, 6727, 7127, 7550,
};

// Entry k of each half covers rows 2k and 2k + 1 of every block. A bass 0
// repeats the entry before it.
constexpr std::array<int8_t, 64> song_table = {
    // lead, rows 0-1 .. 62-63
    24, 12, 19, 15, 24, 0, 19, 0, 24, 12, 19, 15, 24, 0, 15, 19,
    15, 19, 15, 19, 22, 0, 15, 19, 14, 17, 21, 14, 22, 17, 17, 22,
    // bass, rows 0-1 .. 62-63
    12, 0, 24, 12, 12, 24, 12, 24, 12, 0, 24, 12, 12, 24, 12, 24,
    15, 0, 27, 15, 15, 27, 15, 27, 14, 0, 26, 14, 15, 27, 17, 29,
};

namespace {

constexpr int32_t STEPS_PER_ROW = 6;
constexpr int32_t ROWS_PER_BLOCK = 64;
constexpr int32_t TAIL_FIRST_ROW = 48;  // rows 48..63 may carry the bass alone
constexpr int32_t SONG_BLOCKS = 12;
constexpr int32_t SONG_ENTRIES = 32;  // per voice; each covers two rows
constexpr int32_t SAW_START = 16384;  // also the bass's silent level
constexpr uint32_t SAW_MASK = 32767;  // 15-bit phase
constexpr int32_t BASS_SCALE = 1024;
constexpr int32_t LEAD_SCALE = 4096;  // two octaves above the bass
constexpr int32_t OUTPUT_LIMIT = 32767;

// The sequencer state in force from the first row of each block.
struct BlockSetting {
  int8_t transpose;
  uint8_t lead_on;
  uint8_t tail_mute;
};

constexpr std::array<BlockSetting, SONG_BLOCKS> arrangement = {{
    {-5, 0, 0}, {-5, 0, 0},  // blocks 0, 1
    {0, 0, 0},  {0, 0, 0},   // 2, 3
    {0, 1, 0},  {0, 1, 0},   // 4, 5
    {5, 1, 0},  {5, 1, 1},   // 6, 7
    {0, 1, 0},  {0, 1, 0},   // 8, 9
    {5, 1, 0},  {5, 1, 1},   // 10, 11
}};

}  // namespace

// The sequencer starts on the first row of block 0, in that block's setting.
int32_t song_pos = 0;
int32_t transpose = arrangement[0].transpose;
uint8_t lead_on = arrangement[0].lead_on;
uint8_t tail_mute = arrangement[0].tail_mute;

namespace {

// Every note the song can play, under every transposition, has a pitch.
constexpr bool notes_in_range() {
  for (const int8_t note : song_table) {
    if (note == 0) continue;
    for (const BlockSetting& block : arrangement) {
      const int index = note + block.transpose;
      if (index < 0 || index >= static_cast<int>(note_table.size())) return false;
    }
  }
  return true;
}
static_assert(notes_in_range());

void start_block(int32_t block) {
  if (block == SONG_BLOCKS) {
    song_pos = 0;
    block = 0;
  }
  transpose = arrangement[block].transpose;
  lead_on = arrangement[block].lead_on;
  tail_mute = arrangement[block].tail_mute;
}

// Phase step per sample of a voice playing note at the output rate.
uint32_t saw_increment(int32_t note, int32_t scale) {
  return static_cast<uint32_t>(note_table[note + transpose] * scale / output_rate);
}

// The bass's note in the current row; 0 is silence.
int32_t bass_note(int32_t entry) {
  const int32_t own = song_table[SONG_ENTRIES + entry];
  if (own == 0) return song_table[SONG_ENTRIES + entry - 1];
  return (song_pos & 1) ? 0 : own;
}

// The sawtooth phase accumulates unmasked: wrapping at 2^32 keeps its low 15
// bits exact, and a plain induction variable vectorises.
void write_saw(int32_t* row, int32_t length, uint32_t increment) {
  uint32_t phase = SAW_START;
  for (int32_t i = 0; i < length; ++i) {
    row[i] = static_cast<int32_t>(phase & SAW_MASK);
    phase += increment;
  }
}

void add_saw(int32_t* row, int32_t length, uint32_t increment) {
  uint32_t phase = SAW_START;
  for (int32_t i = 0; i < length; ++i) {
    row[i] += static_cast<int32_t>(phase & SAW_MASK);
    phase += increment;
  }
}

void add_samples(int32_t* row, const int32_t* source, int32_t length) {
  for (int32_t i = 0; i < length; ++i) row[i] += source[i];
}

// Renders the row at song_pos into row[0 .. length) and moves the song on.
void generate_row(int32_t* row, int32_t length) {
  const int32_t entry = (song_pos >> 1) & (SONG_ENTRIES - 1);
  const int32_t bass = bass_note(entry);
  // A silent bass is a saw that stands still at its start.
  const bool bass_silent = (song_pos & 3) == 3 || bass == 0;
  write_saw(row, length, bass_silent ? 0 : saw_increment(bass, BASS_SCALE));

  const bool bass_alone = tail_mute && (song_pos & (ROWS_PER_BLOCK - 1)) >= TAIL_FIRST_ROW;
  if (!bass_alone) {
    const int32_t lead = song_table[entry];
    if (lead_on && (song_pos & 1) == 0 && lead != 0)
      add_saw(row, length, saw_increment(lead, LEAD_SCALE));
    // Four rows play one drum, a quarter each, alternating high and low.
    const int32_t* drum = (song_pos & 4) ? drum_low : drum_high;
    add_samples(row, drum + (song_pos & 3) * length, length);
  }

  ++song_pos;
  if (song_pos % ROWS_PER_BLOCK == 0) start_block(song_pos / ROWS_PER_BLOCK);
}

// Clamps n mixed samples into signed 16-bit little-endian output.
void deliver(uint8_t* stream, const int32_t* mix, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t sample = std::min(std::max(mix[i], -OUTPUT_LIMIT), OUTPUT_LIMIT);
    auto bits = static_cast<uint16_t>(sample);
    if constexpr (std::endian::native == std::endian::big)
      bits = static_cast<uint16_t>(bits << 8 | bits >> 8);
    std::memcpy(stream + 2 * i, &bits, sizeof bits);  // stream may be unaligned
  }
}

}  // namespace

int32_t row_length() { return STEPS_PER_ROW * samples_per_step; }

bool allocate_mix_buffer() {
  free_mix_buffer();
  // No rate, no room needed: the callback then has nothing to deliver.
  if (output_rate <= 0) return true;
  const int capacity = 2 * output_rate;
  mix_buffer = static_cast<int32_t*>(
      std::calloc(static_cast<std::size_t>(capacity), sizeof(int32_t)));
  if (!mix_buffer) return false;
  mix_capacity = capacity;
  return true;
}

void free_mix_buffer() {
  std::free(mix_buffer);
  mix_buffer = nullptr;
  mix_capacity = 0;
  mix_count = 0;
}

void reset_sequencer() {
  mix_count = 0;
  song_pos = 0;
  start_block(0);
}

void audio_callback(void*, uint8_t* stream, int len) {
  const int32_t row = row_length();
  const int32_t n = std::min(len / 2, mix_capacity - row);
  // Nothing to do, or nothing set up to do it with (the stream then keeps
  // what the caller put there).
  if (n <= 0 || row <= 0 || !stream || !mix_buffer || !drum_low || !drum_high) return;
  while (mix_count < n) {
    generate_row(mix_buffer + mix_count, row);
    mix_count += row;
  }
  deliver(stream, mix_buffer, n);
  mix_count -= n;
  std::memmove(mix_buffer, mix_buffer + n, static_cast<std::size_t>(mix_count) * sizeof(int32_t));
}
