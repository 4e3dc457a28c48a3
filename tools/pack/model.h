// The packer's model: a binary arithmetic coder driven by context models
// mixed in the logistic domain. The packer codes with it and decodes with it
// to check its output; the unpacker (stub.S) runs the same steps in
// assembly, so every constant and layout here is also spelled out there.
//
// Each model sees a context made of some of the eight bytes before the one
// being coded (a mask, bit k for the byte k + 1 back), perhaps one byte
// further back (up to 32: the fields of a table's rows line up there), and
// the bits of the current byte so far; a hashed slot for that context counts the zeros and
// ones seen there, up to 15 each in a byte, the count of a bit halved
// whenever the other comes, so that it follows the code's quick changes of
// pattern. A slot's byte picks the model's input from a table of 256. A mixer adds the models' stretched
// probabilities with weights that it learns as it goes, one set of weights
// per bit position and per whether each of the two bytes before is zero
// (padding, the high bytes of small numbers and addresses: there the models
// are to be trusted differently). The packer picks the masks that pack the program
// smallest and stores them in front of the packed bytes.
//
// Both sides run exactly the same integer arithmetic, so the decoder sees
// the very probabilities the encoder used; the end-to-end tests run the
// unpacker on the real demo.
#pragma once

#include <cstdint>

namespace pack {

// 4 MiB of one-byte slots: half that codes 42 bytes more.
inline constexpr int TABLE_BITS = 22;
inline constexpr uint32_t TABLE_SLOTS = uint32_t{1} << TABLE_BITS;
inline constexpr int MAX_MODELS = 12;
inline constexpr int HISTORY = 32;  // zero bytes in front of the output
inline constexpr int COUNT_LIMIT = 15;  // the most a bit's count reaches
// The decoder's memory before its output: slots, stretch table, the inputs
// of the 256 slot values, weights.
inline constexpr int WEIGHT_SETS = 4 * 8;
inline constexpr int SET_SIZE = 16;  // a set's weights, MAX_MODELS and unused room
inline constexpr uint32_t WORK_BYTES = TABLE_SLOTS + 2 * 4096 + 2 * 256 + 4 * WEIGHT_SETS * SET_SIZE;

struct ModelSet {
  uint8_t count;
  uint8_t masks[MAX_MODELS];
  uint8_t far[MAX_MODELS];  // the bit of a byte 9 to 32 back, or 0 for none
  uint8_t rate;  // the mixer's learning rate
};

// A model's context bytes: bit k for the byte k + 1 back.
inline uint32_t context_bytes(const ModelSet& models, int i) {
  return models.masks[i] | (models.far[i] ? uint32_t{1} << models.far[i] : 0);
}

// 4096 / (1 + e^(-x / 256)) at x = -2048, -1920, ... 2048.
inline constexpr uint16_t SQUASH_POINTS[33] = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
    310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
    3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// The logistic function on stretched values, -2047 .. 2047 to 1 .. 4095.
inline int squash(int x) {
  if (x > 2047) x = 2047;
  if (x < -2047) x = -2047;
  const int i = (x + 2048) >> 7, w = (x + 2048) & 127;
  return (SQUASH_POINTS[i] * (128 - w) + SQUASH_POINTS[i + 1] * w + 64) >> 7;
}

struct Predictor {
  const ModelSet* models;
  uint8_t* slots;      // TABLE_SLOTS counts, zeros low and ones high, zeroed
  int16_t* stretch;    // 4096, from init_stretch
  int16_t* slot_inputs;  // 256, from init_stretch: a slot's stretched P(1)
  int32_t* weights;    // WEIGHT_SETS * SET_SIZE, from init_weights
  uint32_t hashes[MAX_MODELS];
  uint8_t* used[MAX_MODELS];
  int inputs[MAX_MODELS];
  int mixed;           // the mixer's prediction, 12 bits
  int32_t* mixer;      // the weights of the current bit position
  int32_t* byte_mixers;  // the byte's 8 sets of weights, one per bit position
};

// The inverse of squash, as a table.
inline void init_stretch(Predictor& p) {
  int pi = 0;
  for (int x = -2047; x <= 2047; ++x)
    for (const int v = squash(x); pi <= v; ++pi) p.stretch[pi] = static_cast<int16_t>(x);
  for (; pi < 4096; ++pi) p.stretch[pi] = 2047;
  for (int v = 0; v < 256; ++v) {
    const int n0 = v & 15, n1 = v >> 4;
    p.slot_inputs[v] = p.stretch[(2 * n1 + 1) * 4096 / (2 * (n0 + n1) + 2)];
  }
}

inline void init_weights(Predictor& p) {
  for (int i = 0; i < WEIGHT_SETS * SET_SIZE; ++i) p.weights[i] = 3 << 12;
}

// The contexts of the byte at `next`, which has HISTORY bytes before it.
inline void begin_byte(Predictor& p, const uint8_t* next) {
  for (int i = 0; i < p.models->count; ++i) {
    uint32_t h = static_cast<uint32_t>(i + 1) * 0x2545F491u;
    const uint32_t bytes = context_bytes(*p.models, i);
    for (int k = 0; k < HISTORY; ++k)
      if (bytes >> k & 1) h = (h + next[-1 - k] + 1) * 0x6F4F2A45u;
    p.hashes[i] = h;
  }
  p.byte_mixers = p.weights + ((next[-1] == 0) + 2 * (next[-2] == 0)) * 8 * SET_SIZE;
}

// P(next bit = 1) in 1/4096, from 1 to 4095, given the bits of the current
// byte so far behind a leading 1; `bit` is the position, 7 down to 0.
inline int predict(Predictor& p, uint32_t partial, int bit) {
  p.mixer = p.byte_mixers + bit * SET_SIZE;
  int64_t dot = 0;
  for (int i = 0; i < p.models->count; ++i) {
    const uint32_t slot = ((p.hashes[i] ^ partial) * 0x9E3779B1u) >> (32 - TABLE_BITS);
    uint8_t* const s = p.slots + slot;
    p.used[i] = s;
    const int st = p.slot_inputs[s[0]];
    p.inputs[i] = st;
    dot += int64_t{p.mixer[i]} * st;
  }
  p.mixed = squash(static_cast<int>(dot >> 16));
  return p.mixed;
}

// Teaches every slot and the mixer the bit.
inline void update(Predictor& p, int bit) {
  const int err = ((bit << 12) - p.mixed) * p.models->rate;
  for (int i = 0; i < p.models->count; ++i) {
    p.mixer[i] += (p.inputs[i] * err) >> 13;
    uint8_t* const s = p.used[i];
    int n[2] = {s[0] & 15, s[0] >> 4};
    if (n[bit] < COUNT_LIMIT) ++n[bit];
    if (n[1 - bit] > 1) n[1 - bit] /= 2;
    s[0] = static_cast<uint8_t>(n[0] | n[1] << 4);
  }
}

// The coder's interval, 32 bits wide; the decoder also holds the code value.
struct Interval {
  uint32_t low = 0, high = 0xFFFFFFFFu;
};

// Splits the interval at P(1) = p / 4096: ones take the lower part.
inline uint32_t split(const Interval& range, int p) {
  return range.low + static_cast<uint32_t>((uint64_t{range.high - range.low} * static_cast<uint32_t>(p)) >> 12);
}

}  // namespace pack
