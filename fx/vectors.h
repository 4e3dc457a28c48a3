// The vectors the block forms of the span kernels work in, sized by the block:
// a block of BLOCK pixels is one vector of BLOCK bytes, seen as bytes or as
// 16-bit or 32-bit lanes. Written with the compiler's vector extensions, so
// one kernel serves every width and every target.
//
// A number in these names is always the pixels of a block. Everything here
// and in the kernels' headers is internal to the file that includes it, so
// that the file built for AVX2 (fx/spans_avx2.cpp) and the baseline's files
// each have their own copy, built for their own instruction set.
#pragma once

#include <cstdint>
#include <cstring>

// The kernels store the bytes of wider lanes as pixels in memory order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the block forms read the pixels of a lane from its low byte up");

// The kernels' pieces are inlined into one loop nest per kernel, so that the
// lanes stay in registers rather than travel through returned records.
#define FX_INLINE [[gnu::always_inline]] inline

namespace {

// One block as lanes of T.
template <typename T, int BLOCK>
using Vec [[gnu::vector_size(BLOCK)]] = T;

template <int BLOCK>
using Bytes = Vec<uint8_t, BLOCK>;

// Every lane set to value.
template <typename T, int BLOCK>
FX_INLINE Vec<T, BLOCK> splat(T value) {
  return Vec<T, BLOCK>{} + value;
}

// 0, 1, 2, ... in the lanes.
template <typename T, int BLOCK>
FX_INLINE Vec<T, BLOCK> lane_index() {
  Vec<T, BLOCK> index{};
  for (int lane = 0; lane < static_cast<int>(BLOCK / sizeof(T)); ++lane)
    index[lane] = static_cast<T>(lane);
  return index;
}

// The same bits seen as lanes of another type.
template <typename To, typename From>
FX_INLINE To lanes_as(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

// Each byte from `if_set` where that byte of `mask` is 0xFF, from `if_clear`
// where it is 0.
template <int BLOCK>
FX_INLINE Bytes<BLOCK> select_bytes(const Bytes<BLOCK>& mask, const Bytes<BLOCK>& if_set,
                                    const Bytes<BLOCK>& if_clear) {
  return lanes_as<Vec<int8_t, BLOCK>>(mask) ? if_set : if_clear;
}

template <int BLOCK>
FX_INLINE void store_block(uint8_t* dest, const Bytes<BLOCK>& bytes) {
  std::memcpy(dest, &bytes, BLOCK);
}

// Writes the first n (0 .. BLOCK - 1) bytes of `bytes` to dest: the end of a
// span shorter than a whole block. Pieces of 16, 8, 4, 2 and 1 bytes by the
// bits of n, so no byte past the span is written and nothing is read back.
template <int BLOCK>
FX_INLINE void store_first_bytes(uint8_t* dest, const Bytes<BLOCK>& bytes, int n) {
  static_assert(BLOCK == 16 || BLOCK == 32);
  if constexpr (BLOCK == 32) {
    const Vec<uint64_t, 32> words = lanes_as<Vec<uint64_t, 32>>(bytes);
    Vec<uint64_t, 16> half{words[0], words[1]};
    if (n & 16) {
      std::memcpy(dest, &half, 16);
      half = Vec<uint64_t, 16>{words[2], words[3]};
      dest += 16;
    }
    store_first_bytes<16>(dest, lanes_as<Bytes<16>>(half), n & 15);
  } else {
    const Vec<uint64_t, 16> words = lanes_as<Vec<uint64_t, 16>>(bytes);
    uint64_t rest = words[0];
    if (n & 8) {
      std::memcpy(dest, &rest, 8);
      rest = words[1];
      dest += 8;
    }
    if (n & 4) {
      const auto four = static_cast<uint32_t>(rest);
      std::memcpy(dest, &four, 4);
      rest >>= 32;
      dest += 4;
    }
    if (n & 2) {
      const auto two = static_cast<uint16_t>(rest);
      std::memcpy(dest, &two, 2);
      rest >>= 16;
      dest += 2;
    }
    if (n & 1) *dest = static_cast<uint8_t>(rest);
  }
}

}  // namespace
