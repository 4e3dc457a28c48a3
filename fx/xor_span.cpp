// The XOR plane's inner loop: u and v step by constant amounts and each pixel
// keeps bits 8..15 of u ^ v masked with 0xB1.
//
// Only the low 16 bits of u and v reach a pixel, so the wide forms keep one
// pixel per 16-bit lane and step every lane by the block width at once.
#include "fx/spans.h"

#if FX_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

constexpr uint8_t XOR_MASK = 0xB1;

}  // namespace

void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v,
                        uint32_t du, uint32_t dv) {
  for (int i = 0; i < n; ++i) {
    u += du;
    v += dv;
    dest[i] = static_cast<uint8_t>(((u ^ v) >> 8) & XOR_MASK);
  }
}

#if FX_X86_KERNELS

namespace {

// A 16-bit lane value: the low half of a 32-bit one.
inline short lane16(uint32_t value) { return static_cast<short>(value); }

// u and v of 16 pixels: lane l of *_lo is pixel l, of *_hi pixel 8 + l.
struct XorLanes16 {
  __m128i u_lo, u_hi, v_lo, v_hi;
};

// Lanes of the 16 pixels that follow start values u and v.
XorLanes16 xor_lanes16(uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
  const __m128i ramp = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  XorLanes16 lanes;
  lanes.u_lo = _mm_add_epi16(_mm_set1_epi16(lane16(u)),
                             _mm_mullo_epi16(_mm_set1_epi16(lane16(du)), ramp));
  lanes.v_lo = _mm_add_epi16(_mm_set1_epi16(lane16(v)),
                             _mm_mullo_epi16(_mm_set1_epi16(lane16(dv)), ramp));
  lanes.u_hi = _mm_add_epi16(lanes.u_lo, _mm_set1_epi16(lane16(8 * du)));
  lanes.v_hi = _mm_add_epi16(lanes.v_lo, _mm_set1_epi16(lane16(8 * dv)));
  return lanes;
}

inline void store_xor16(uint8_t* dest, const XorLanes16& lanes) {
  const __m128i lo = _mm_srli_epi16(_mm_xor_si128(lanes.u_lo, lanes.v_lo), 8);
  const __m128i hi = _mm_srli_epi16(_mm_xor_si128(lanes.u_hi, lanes.v_hi), 8);
  const __m128i bytes = _mm_packus_epi16(lo, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                   _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(XOR_MASK))));
}

// u and v of 32 pixels, laid out so that the in-lane packs of AVX2 put the
// bytes in order: lane l of *_a is pixel l for l < 8 and 8 + l above, *_b
// holds the pixels 8 further on.
struct XorLanes32 {
  __m256i u_a, u_b, v_a, v_b;
};

__attribute__((target("avx2"))) XorLanes32 xor_lanes32(uint32_t u, uint32_t v,
                                                       uint32_t du, uint32_t dv) {
  const __m256i ramp_a = _mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8,  //
                                           17, 18, 19, 20, 21, 22, 23, 24);
  const __m256i ramp_b = _mm256_setr_epi16(9, 10, 11, 12, 13, 14, 15, 16,  //
                                           25, 26, 27, 28, 29, 30, 31, 32);
  const __m256i u0 = _mm256_set1_epi16(lane16(u));
  const __m256i v0 = _mm256_set1_epi16(lane16(v));
  const __m256i su = _mm256_set1_epi16(lane16(du));
  const __m256i sv = _mm256_set1_epi16(lane16(dv));
  XorLanes32 lanes;
  lanes.u_a = _mm256_add_epi16(u0, _mm256_mullo_epi16(su, ramp_a));
  lanes.u_b = _mm256_add_epi16(u0, _mm256_mullo_epi16(su, ramp_b));
  lanes.v_a = _mm256_add_epi16(v0, _mm256_mullo_epi16(sv, ramp_a));
  lanes.v_b = _mm256_add_epi16(v0, _mm256_mullo_epi16(sv, ramp_b));
  return lanes;
}

__attribute__((target("avx2"))) inline void store_xor32(uint8_t* dest,
                                                        const XorLanes32& lanes) {
  const __m256i a = _mm256_srli_epi16(_mm256_xor_si256(lanes.u_a, lanes.v_a), 8);
  const __m256i b = _mm256_srli_epi16(_mm256_xor_si256(lanes.u_b, lanes.v_b), 8);
  const __m256i bytes = _mm256_packus_epi16(a, b);
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(dest),
      _mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(XOR_MASK))));
}

}  // namespace

// A tail shorter than a block is drawn as one block ending at n: it rewrites a
// few bytes of the block before with the values they already hold.
void xor_span_sse2(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
                   uint32_t dv) {
  if (n < 16) {
    xor_span_reference(dest, n, u, v, du, dv);
    return;
  }
  XorLanes16 lanes = xor_lanes16(u, v, du, dv);
  const __m128i step_u = _mm_set1_epi16(lane16(16 * du));
  const __m128i step_v = _mm_set1_epi16(lane16(16 * dv));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    store_xor16(dest + i, lanes);
    lanes.u_lo = _mm_add_epi16(lanes.u_lo, step_u);
    lanes.u_hi = _mm_add_epi16(lanes.u_hi, step_u);
    lanes.v_lo = _mm_add_epi16(lanes.v_lo, step_v);
    lanes.v_hi = _mm_add_epi16(lanes.v_hi, step_v);
  }
  if (i < n) {
    const auto last = static_cast<uint32_t>(n - 16);
    store_xor16(dest + last, xor_lanes16(u + last * du, v + last * dv, du, dv));
  }
}

__attribute__((target("avx2"))) void xor_span_avx2(uint8_t* dest, int n,
                                                   uint32_t u, uint32_t v,
                                                   uint32_t du, uint32_t dv) {
  if (n < 32) {
    xor_span_sse2(dest, n, u, v, du, dv);
    return;
  }
  XorLanes32 lanes = xor_lanes32(u, v, du, dv);
  const __m256i step_u = _mm256_set1_epi16(lane16(32 * du));
  const __m256i step_v = _mm256_set1_epi16(lane16(32 * dv));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    store_xor32(dest + i, lanes);
    lanes.u_a = _mm256_add_epi16(lanes.u_a, step_u);
    lanes.u_b = _mm256_add_epi16(lanes.u_b, step_u);
    lanes.v_a = _mm256_add_epi16(lanes.v_a, step_v);
    lanes.v_b = _mm256_add_epi16(lanes.v_b, step_v);
  }
  if (i < n) {
    const auto last = static_cast<uint32_t>(n - 32);
    store_xor32(dest + last, xor_lanes32(u + last * du, v + last * dv, du, dv));
  }
}

void xor_span(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
              uint32_t dv) {
  if (fx_use_avx2)
    xor_span_avx2(dest, n, u, v, du, dv);
  else
    xor_span_sse2(dest, n, u, v, du, dv);
}

#else

void xor_span(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
              uint32_t dv) {
  xor_span_reference(dest, n, u, v, du, dv);
}

#endif
