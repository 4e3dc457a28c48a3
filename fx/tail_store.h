// Stores the first bytes of a block that a span kernel computed in a vector
// register: the end of a span shorter than a whole block.
//
// Pieces of 16, 8, 4, 2 and 1 bytes by the bits of the count, so no byte past
// the span is written and nothing is read back.
#pragma once

#include <cstdint>
#include <cstring>

#include "fx/spans.h"

#if FX_X86_KERNELS
#include <immintrin.h>

// Writes the first n (0..15) bytes of `bytes` to dest.
inline void store_first_bytes16(uint8_t* dest, __m128i bytes, int n) {
  if (n & 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), bytes);
    bytes = _mm_srli_si128(bytes, 8);
    dest += 8;
  }
  auto rest = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  if (n & 4) {
    std::memcpy(dest, &rest, 4);
    rest = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
    dest += 4;
  }
  if (n & 2) {
    const auto pair = static_cast<uint16_t>(rest);
    std::memcpy(dest, &pair, 2);
    rest >>= 16;
    dest += 2;
  }
  if (n & 1) *dest = static_cast<uint8_t>(rest);
}

// Writes the first n (0..31) bytes of `bytes` to dest.
__attribute__((target("avx2"))) inline void store_first_bytes32(uint8_t* dest,
                                                               __m256i bytes,
                                                               int n) {
  __m128i half = _mm256_castsi256_si128(bytes);
  if (n & 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), half);
    half = _mm256_extracti128_si256(bytes, 1);
    dest += 16;
  }
  store_first_bytes16(dest, half, n & 15);
}

#endif
