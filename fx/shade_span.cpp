// The sphere's inner loop: a quadratic by forward differences, acc stepping by
// inc and inc by -m, each pixel the low byte of acc >> 16.
//
// The wide forms keep one pixel per 32-bit lane. Over a block of W pixels a
// lane's acc grows by its own first difference, which falls by W * W * m per
// block, so a block costs two vector additions per lane plus the packing.
#include "fx/spans.h"

#if FX_X86_KERNELS
#include <immintrin.h>
#endif

// Unsigned arithmetic wraps where the signed recurrence would overflow; bits
// 16..23 of acc are the same either way, and so is the low byte of an
// arithmetic or a logical shift by 16.
void shade_span_reference(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                          uint32_t m) {
  for (int i = 0; i < n; ++i) {
    acc += inc;
    inc -= m;
    dest[i] = static_cast<uint8_t>(acc >> 16);
  }
}

#if FX_X86_KERNELS

namespace {

// acc after pixel p of a span starting from acc and inc: the sum of the first
// p + 1 increments, inc - t * m for t = 0..p.
inline uint32_t acc_at(uint32_t acc, uint32_t inc, uint32_t m, uint32_t p) {
  return acc + (p + 1) * inc - m * (p * (p + 1) / 2);
}

// What acc gains from pixel p to pixel p + w.
inline uint32_t gain_over(uint32_t inc, uint32_t m, uint32_t p, uint32_t w) {
  return w * inc - m * (w * p + w * (w + 1) / 2);
}

// acc and inc after `steps` pixels, for a block restarted inside the span.
inline void skip_pixels(uint32_t& acc, uint32_t& inc, uint32_t m,
                        uint32_t steps) {
  acc += steps * inc - m * (steps * (steps - 1) / 2);
  inc -= steps * m;
}

// Four vectors of four lanes: lane l of vector k is pixel 4k + l.
struct ShadeLanes16 {
  __m128i acc[4], gain[4];
};

ShadeLanes16 shade_lanes16(uint32_t acc, uint32_t inc, uint32_t m) {
  alignas(16) uint32_t accs[16];
  alignas(16) uint32_t gains[16];
  for (uint32_t p = 0; p < 16; ++p) {
    accs[p] = acc_at(acc, inc, m, p);
    gains[p] = gain_over(inc, m, p, 16);
  }
  ShadeLanes16 lanes;
  for (int k = 0; k < 4; ++k) {
    lanes.acc[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(accs + 4 * k));
    lanes.gain[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(gains + 4 * k));
  }
  return lanes;
}

// acc >> 16 always fits 16 signed bits, so the first pack is exact; the mask
// keeps its low byte, which the second pack then takes unchanged.
inline void store_shade16(uint8_t* dest, const ShadeLanes16& lanes) {
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i ab = _mm_packs_epi32(_mm_srai_epi32(lanes.acc[0], 16),
                                     _mm_srai_epi32(lanes.acc[1], 16));
  const __m128i cd = _mm_packs_epi32(_mm_srai_epi32(lanes.acc[2], 16),
                                     _mm_srai_epi32(lanes.acc[3], 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                   _mm_packus_epi16(_mm_and_si128(ab, low_byte),
                                    _mm_and_si128(cd, low_byte)));
}

// Four vectors of eight lanes, ordered for AVX2's in-lane packs: lane l of
// vector k is pixel 4k + l for l < 4 and 16 + 4k + (l - 4) above.
struct ShadeLanes32 {
  __m256i acc[4], gain[4];
};

__attribute__((target("avx2"))) ShadeLanes32 shade_lanes32(uint32_t acc,
                                                           uint32_t inc,
                                                           uint32_t m) {
  alignas(32) uint32_t accs[32];
  alignas(32) uint32_t gains[32];
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t l = 0; l < 8; ++l) {
      const uint32_t p = l < 4 ? 4 * k + l : 16 + 4 * k + (l - 4);
      accs[8 * k + l] = acc_at(acc, inc, m, p);
      gains[8 * k + l] = gain_over(inc, m, p, 32);
    }
  }
  ShadeLanes32 lanes;
  for (int k = 0; k < 4; ++k) {
    lanes.acc[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(accs + 8 * k));
    lanes.gain[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gains + 8 * k));
  }
  return lanes;
}

__attribute__((target("avx2"))) inline void store_shade32(
    uint8_t* dest, const ShadeLanes32& lanes) {
  const __m256i low_byte = _mm256_set1_epi16(0xFF);
  const __m256i ab = _mm256_packs_epi32(_mm256_srai_epi32(lanes.acc[0], 16),
                                        _mm256_srai_epi32(lanes.acc[1], 16));
  const __m256i cd = _mm256_packs_epi32(_mm256_srai_epi32(lanes.acc[2], 16),
                                        _mm256_srai_epi32(lanes.acc[3], 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest),
                      _mm256_packus_epi16(_mm256_and_si256(ab, low_byte),
                                          _mm256_and_si256(cd, low_byte)));
}

}  // namespace

// A tail shorter than a block is drawn as one block ending at n, rewriting a
// few bytes of the block before with the values they already hold.
void shade_span_sse2(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                     uint32_t m) {
  if (n < 16) {
    shade_span_reference(dest, n, acc, inc, m);
    return;
  }
  ShadeLanes16 lanes = shade_lanes16(acc, inc, m);
  const __m128i gain_step = _mm_set1_epi32(static_cast<int>(0u - 256 * m));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    store_shade16(dest + i, lanes);
    for (int k = 0; k < 4; ++k) {
      lanes.acc[k] = _mm_add_epi32(lanes.acc[k], lanes.gain[k]);
      lanes.gain[k] = _mm_add_epi32(lanes.gain[k], gain_step);
    }
  }
  if (i < n) {
    skip_pixels(acc, inc, m, static_cast<uint32_t>(n - 16));
    store_shade16(dest + n - 16, shade_lanes16(acc, inc, m));
  }
}

__attribute__((target("avx2"))) void shade_span_avx2(uint8_t* dest, int n,
                                                     uint32_t acc, uint32_t inc,
                                                     uint32_t m) {
  if (n < 32) {
    shade_span_sse2(dest, n, acc, inc, m);
    return;
  }
  ShadeLanes32 lanes = shade_lanes32(acc, inc, m);
  const __m256i gain_step = _mm256_set1_epi32(static_cast<int>(0u - 1024 * m));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    store_shade32(dest + i, lanes);
    for (int k = 0; k < 4; ++k) {
      lanes.acc[k] = _mm256_add_epi32(lanes.acc[k], lanes.gain[k]);
      lanes.gain[k] = _mm256_add_epi32(lanes.gain[k], gain_step);
    }
  }
  if (i < n) {
    skip_pixels(acc, inc, m, static_cast<uint32_t>(n - 32));
    store_shade32(dest + n - 32, shade_lanes32(acc, inc, m));
  }
}

void shade_span(uint8_t* dest, int n, uint32_t acc, uint32_t inc, uint32_t m) {
  if (fx_use_avx2)
    shade_span_avx2(dest, n, acc, inc, m);
  else
    shade_span_sse2(dest, n, acc, inc, m);
}

#else

void shade_span(uint8_t* dest, int n, uint32_t acc, uint32_t inc, uint32_t m) {
  shade_span_reference(dest, n, acc, inc, m);
}

#endif
