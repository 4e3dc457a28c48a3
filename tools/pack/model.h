// The packer's model: a binary arithmetic coder driven by context models
// mixed in the logistic domain. The packer codes with it and decodes with it
// to check its output; the unpacker (stub.S) runs the same steps in
// assembly, so every constant and layout here is also spelled out there.
//
// Each model sees a context made of some of the eight bytes before the one
// being coded (a mask, bit k for the byte k + 1 back), perhaps the
// instruction's opcode (ModelSet::with_opcode), the bits of the current byte
// so far, and the byte's role: within the code, which part of an
// x86 instruction it is (InstructionRoles: the same values mean different
// things as opcode, ModRM byte, displacement or immediate), elsewhere one
// role for all data. A hashed slot for that context counts the zeros and ones
// seen there, up to 15 each in a byte, the count of a bit cut to 2 whenever
// the other comes, so that it follows the code's quick changes of pattern
// (halving it instead codes 63 bytes more). A slot's byte picks the model's
// input from a table of 256. A mixer adds the models' stretched probabilities
// with weights that it learns as it goes, one set of weights per bit
// position, per role (in the code with the bytes left of an operand) and per
// whether each of the two bytes before is zero (padding, the high bytes of
// small numbers and addresses: there the models are to be trusted
// differently). The packer picks the masks that pack the program smallest and
// stores them in front of the packed bytes.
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
inline constexpr int MAX_MODELS = 16;  // all run; with 12 the file is 38 bytes bigger
inline constexpr int HISTORY = 8;  // zero bytes in front of the output
inline constexpr int COUNT_LIMIT = 15;  // the most a bit's count reaches
// The decoder's memory before its output: slots, squash table, the inputs
// of the 256 slot values, weights.
// One per role and bytes left (role << 4 | left: to 0x4C in the code, 0x50
// for data) and per whether each of the two bytes before is zero, for each of
// the eight bit positions.
inline constexpr int WEIGHT_SETS = (0x50 + 1) * 4 * 8;
inline constexpr int SET_SIZE = 16;  // a set's weights, MAX_MODELS and unused room
inline constexpr uint32_t WORK_BYTES = TABLE_SLOTS + 2 * 4096 + 2 * 256 + 4 * WEIGHT_SETS * SET_SIZE;
// Then the instruction roles' state (16 bytes), HISTORY zero bytes and the
// opcode table, and the demo's image follows: the unpacker's memory begins
// this far before the image.
inline constexpr uint32_t IMAGE_OFFSET = WORK_BYTES + 16 + HISTORY + 256;

// What follows the first opcode byte of an instruction, one byte per opcode:
// the size of its immediate (bits 0-3), 8 instead after REX.W (bit 5), only
// when the ModRM byte's reg field is 0 or 1 (bit 6: test against not, neg,
// mul, div), and whether a ModRM byte follows (bit 7). Prefixes have bit 6
// without bit 7, and bit 5 for REX.W. The packer codes this table in front
// of the program, as data, and both sides read it back from there; it also
// sets bit 4 (ABSOLUTE) where it made the relative address after the opcode
// absolute (pack.cpp, addresses_to_absolute): the offset that follows a call
// or jump, or a [rip + offset] operand after an opcode with a ModRM byte.
inline constexpr int OPCODE_TABLE_SIZE = 256;
inline constexpr uint8_t MODRM = 0x80, ONLY_REG_0_1 = 0x40, PREFIX = 0x40, WIDE = 0x20, ABSOLUTE = 0x10;
constexpr uint8_t opcode_info(int op) {
  constexpr uint8_t IB = 1, IZ = 4;
  if ((op & 0xE7) == 0x26 || op == 0x64 || op == 0x65 || op == 0x66 || op == 0x67 || op == 0xF0 || op == 0xF2 ||
      op == 0xF3)
    return PREFIX;  // segment, operand and address size, lock, repeat
  if (op < 0x40) {  // the eight ALU operations: r/m forms, then AL, ib and eAX, iz
    const int form = op & 7;
    return form < 4 ? MODRM : form == 4 ? IB : form == 5 ? IZ : 0;
  }
  if (op < 0x50) return PREFIX | (op & 8 ? WIDE : 0);  // REX
  if (op >= 0x70 && op < 0x80) return IB;  // short conditional jumps
  if (op >= 0x84 && op < 0x90) return MODRM;  // test, xchg, mov, lea, pop r/m
  if (op >= 0xB0 && op < 0xB8) return IB;
  if (op >= 0xB8 && op < 0xC0) return IZ | WIDE;  // mov r, imm32 or imm64
  if (op >= 0xD0 && op < 0xD4) return MODRM;  // shifts by 1 or cl
  switch (op) {
    case 0x63: return MODRM;  // movsxd
    case 0x68: case 0xA9: case 0xE8: case 0xE9: return IZ;
    case 0x69: case 0x81: case 0xC7: return MODRM | IZ;
    case 0x6A: case 0xA8: case 0xEB: case 0xCD: return IB;
    case 0x6B: case 0x80: case 0x83: case 0xC0: case 0xC1: case 0xC6: return MODRM | IB;
    case 0xF6: return MODRM | ONLY_REG_0_1 | IB;
    case 0xF7: return MODRM | ONLY_REG_0_1 | IZ;
    case 0xFE: case 0xFF: return MODRM;
    default: return 0;
  }
}

// The role of each byte of code, from a length decoder of x86-64
// instructions run over the bytes before it (so the unpacker knows it before
// it decodes the byte). It covers what compilers emit: prefixes, one-byte
// opcodes by opcode_info, two-byte ones (0F xx: a ModRM byte, or a 4-byte
// offset for the conditional jumps), ModRM, SIB, displacement and
// immediate. Where it is wrong it only costs coded bytes: the unpacker
// decodes the same way. The role is a small number for the context hashes:
// 0 opcode or prefix, 1 second opcode byte, 2 ModRM, 3 SIB, then 4 with the
// bytes left of displacement and immediate, as role << 8 | left.
struct InstructionRoles {
  uint8_t role = 0, left = 0, immediate = 0, prefixes = 0, info = 0, modrm = 0;
  uint8_t opcode = 0;  // the last byte of the role 0 but 0F: the opcode, or the
                       // one before it while at the first byte of an instruction
};

inline constexpr uint32_t DATA_CONTEXT = 5 << 8;  // a role past those of the code

inline uint32_t role_context(const InstructionRoles& r) { return uint32_t{r.role} << 8 | uint32_t{r.left}; }

// Past the byte `b`, whose role `r` held; `opcodes` is the table above.
inline void next_role(InstructionRoles& r, uint8_t b, const uint8_t* opcodes) {
  // The displacement after a ModRM byte of this mod whose r/m (or SIB base)
  // is this low: 1 byte for mod 1, 4 for mod 2 and for [rip + offset] or a
  // bare address (mod 0, 5).
  const auto operands_then = [&r](uint8_t mod_low) {
    const int mod = mod_low >> 6;
    const int displacement = (mod_low & 0xC7) == 5 ? 4 : mod == 1 ? 1 : mod == 2 ? 4 : 0;
    r.left = static_cast<uint8_t>(displacement + r.immediate);
    r.role = r.left ? 4 : 0;
  };
  const auto opcode = [&r, &operands_then](uint8_t info) {
    r.info = info;
    r.immediate = info & r.prefixes ? 8 : info & 15;
    r.prefixes = 0;
    if (info & MODRM)
      r.role = 2;
    else
      operands_then(0xC0);
  };
  switch (r.role) {
    case 0:
      if (b == 0x0F) {
        r.role = 1;
        return;
      }
      r.opcode = b;
      if ((opcodes[b] & (MODRM | PREFIX)) == PREFIX) {
        r.prefixes |= opcodes[b] & WIDE;
      } else {
        opcode(opcodes[b]);
      }
      return;
    case 1:
      opcode((b & 0xF0) == 0x80 ? 4 : MODRM);
      return;
    case 2:
      r.modrm = b;
      if ((r.info & ONLY_REG_0_1) && (b & 0x30)) r.immediate = 0;
      if (b < 0xC0 && (b & 7) == 4)
        r.role = 3;
      else
        operands_then(b);
      return;
    case 3:
      operands_then(static_cast<uint8_t>((r.modrm & 0xC0) | (b & 7)));
      return;
    default:
      if (--r.left == 0) r.role = 0;
  }
}

// The models: each one's context bytes, bit k for the byte k + 1 back, and
// whether it holds the instruction's opcode (InstructionRoles) too. A byte
// further back (up to 32: the fields of a table's rows line up there) was
// a context the search could pick as well; it no longer picked one once it
// could improve its picks, and the room for it cost 25 bytes.
struct ModelSet {
  uint8_t count;
  uint8_t masks[MAX_MODELS];
  uint8_t rate;  // the mixer's learning rate
  uint16_t with_opcode;  // bit i for model i
  uint16_t code_size;  // the code's, which begins the image, after the opcode table

  bool holds_opcode(int i) const { return with_opcode >> i & 1; }
  void hold_opcode(int i, bool with) {
    with_opcode = static_cast<uint16_t>((with_opcode & ~(1u << i)) | (with ? 1u << i : 0u));
  }
};

// The logistic function 4096 / (1 + e^(-x / 256)) at x + 2048, as the
// unpacker computes it rather than stores it: from 1/2 at 0, steps of its
// equation dp/dx = p (1 - p) / 256 with p in 32 bits, and the negative half
// by its symmetry; 1 .. 4095 from x = -2047 on.
struct SquashTable {
  uint16_t at[4096];
};
constexpr SquashTable squash_table() {
  SquashTable table{};
  uint32_t p = uint32_t{1} << 31;
  for (int x = 0; x < 2048; ++x) {
    table.at[2048 + x] = static_cast<uint16_t>(p >> 20);
    table.at[2048 - x] = static_cast<uint16_t>(4096 - (p >> 20));
    p += static_cast<uint32_t>(uint64_t{p} * (0 - p) >> 40);
  }
  return table;
}
inline constexpr SquashTable SQUASH = squash_table();

// The logistic function on stretched values, -2047 .. 2047 to 1 .. 4095.
inline int squash(int x) {
  if (x > 2047) x = 2047;
  if (x < -2047) x = -2047;
  return SQUASH.at[x + 2048];
}

struct Predictor {
  const ModelSet* models;
  uint8_t* slots;      // TABLE_SLOTS counts, zeros low and ones high, zeroed
  int16_t* slot_inputs;  // 256, from init_slot_inputs: a slot's stretched P(1)
  int32_t* weights;    // WEIGHT_SETS * SET_SIZE, from init_weights
  uint32_t hashes[MAX_MODELS];
  uint8_t* used[MAX_MODELS];
  int inputs[MAX_MODELS];
  int mixed;           // the mixer's prediction, 12 bits
  int32_t* mixer;      // the weights of the current bit position
  int32_t* byte_mixers;  // the byte's 8 sets of weights, one per bit position
  InstructionRoles roles;
};

// The inverse of squash: the least x whose squash reaches p, 2047 if none.
inline int stretch(int p) {
  int x = -2047;
  while (x < 2047 && squash(x) < p) ++x;
  return x;
}

// Each slot value's input, zeros n0 low and ones n1 high: the stretch of
// (n1 + 1/2) / (n0 + n1 + 1).
inline void init_slot_inputs(Predictor& p) {
  for (int v = 0; v < 256; ++v) {
    const int n0 = v & 15, n1 = v >> 4;
    p.slot_inputs[v] = static_cast<int16_t>(stretch((2 * n1 + 1) * 2048 / (n0 + n1 + 1)));
  }
}

inline void init_weights(Predictor& p) {
  for (int i = 0; i < WEIGHT_SETS * SET_SIZE; ++i) p.weights[i] = 3 << 12;
}

// The contexts of the byte at `next`, the coded bytes' `at`-th (the opcode
// table first), which has HISTORY bytes before it.
inline void begin_byte(Predictor& p, const uint8_t* next, uint32_t at) {
  uint32_t role = DATA_CONTEXT;
  if (at - OPCODE_TABLE_SIZE < p.models->code_size) {
    // Past the byte before, also at the code's first, after the table's
    // last: the roles are soon in step with the instructions (it codes
    // within a byte of starting the decoder at the code).
    next_role(p.roles, next[-1], next - at);
    role = role_context(p.roles);
  }
  // In the data the opcode is the code's last, or none before the code:
  // the same for all of it.
  const uint32_t opcode = uint32_t{p.roles.opcode} << 16;
  for (int i = 0; i < p.models->count; ++i) {
    uint32_t h = role + static_cast<uint32_t>(i + 1);
    if (p.models->holds_opcode(i)) h += opcode;
    h *= 0x2545F491u;
    // Each byte is added to the hash's low byte alone (the unpacker's add
    // al): 5 bytes of code fewer, 4 coded more.
    for (int k = 0; k < 8; ++k)
      if (p.models->masks[i] >> k & 1) h = ((h & ~0xFFu) | ((h + next[-1 - k]) & 0xFFu)) * 0x6F4F2A45u;
    p.hashes[i] = h;
  }
  const uint32_t set = ((role >> 8) << 4 | (role & 15)) * 4 + 2 * (next[-2] == 0) + (next[-1] == 0);
  p.byte_mixers = p.weights + set * 8 * SET_SIZE;
}

// P(next bit = 1) in 1/4096, from 1 to 4095, given the bits of the current
// byte so far behind a leading 1; `bit` is the position, 7 down to 0.
inline int predict(Predictor& p, uint32_t partial, int bit) {
  p.mixer = p.byte_mixers + bit * SET_SIZE;
  // The weighted sum wraps round in 32 bits, as the unpacker's does: in
  // this demo it stays within a tenth of that.
  uint32_t dot = 0;
  for (int i = 0; i < p.models->count; ++i) {
    const uint32_t slot = ((p.hashes[i] ^ partial) * 0x9E3779B1u) >> (32 - TABLE_BITS);
    uint8_t* const s = p.slots + slot;
    p.used[i] = s;
    const int st = p.slot_inputs[s[0]];
    p.inputs[i] = st;
    dot += static_cast<uint32_t>(p.mixer[i]) * static_cast<uint32_t>(st);
  }
  p.mixed = squash(static_cast<int32_t>(dot) >> 16);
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
    if (n[1 - bit] > 2) n[1 - bit] = 2;
    s[0] = static_cast<uint8_t>(n[0] | n[1] << 4);
  }
}

// The coder's interval: its width less 1, which is at least 2^24 between
// bits (shifted left by a byte whenever it is less, as the encoder shifts a
// byte out); the encoder also holds the interval's low end, the decoder the
// code less that.
inline constexpr uint32_t WHOLE_INTERVAL = 0xFFFFFFFFu, NARROWEST = uint32_t{1} << 24;

// Where the interval splits at P(1) = p / 4096: ones take the part up to it
// (the split's width), zeros the rest.
inline uint32_t split(uint32_t width, int p) {
  return static_cast<uint32_t>((uint64_t{width} * static_cast<uint32_t>(p)) >> 12);
}

// The width of the part of the interval that `bit` takes at the split `mid`.
inline uint32_t part(uint32_t width, uint32_t mid, int bit) { return bit ? mid : width - mid - 1; }

}  // namespace pack
