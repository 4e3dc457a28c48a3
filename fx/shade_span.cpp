// The sphere's inner loop: a quadratic by forward differences, acc stepping by
// inc and inc by -m, each pixel the low byte of acc >> 16.
//
// The wide forms keep one pixel per 32-bit lane, pixel 4L + k of a block in
// lane L of vector k. Over a block of W pixels each lane's acc grows by its
// own gain and every gain falls by W * W * m: two vector additions per lane.
// Vectors 1 and 3 run 256 times larger, which only moves their pixel byte up
// to bits 24..31 (the bits above 23 never reach a pixel), so the four pixel
// bytes of a lane fall into place with two blends and one shift. Rows k and
// -k of the ball share inc and m, so their accs differ by one constant at
// every pixel: the pair kernels draw the second row from the first's lanes.
#include "fx/spans.h"

#include "fx/tail_store.h"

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

void shade_span_pair_reference(uint8_t* dest_a, uint8_t* dest_b, int n,
                               uint32_t acc_a, uint32_t acc_b, uint32_t inc,
                               uint32_t m) {
  shade_span_reference(dest_a, n, acc_a, inc, m);
  shade_span_reference(dest_b, n, acc_b, inc, m);
}

#if FX_X86_KERNELS

namespace {

inline __m128i splat(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }

// The low 32 bits of each lane's product: SSE2 multiplies only even lanes.
inline __m128i mullo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// acc and gain of the four vectors of a 16-pixel block.
// Named one by one, not as arrays, so that they live in registers.
struct ShadeLanes128 {
  __m128i acc0, acc1, acc2, acc3;
  __m128i gain0, gain1, gain2, gain3;
};

// The first block of a span. For p = 4L + k, acc after pixel p is
// acc + (p + 1) inc - m p(p+1)/2, the step to pixel p + 1 is inc - (p + 1) m,
// and the gain over the block is 16 inc - m (16 p + 136): vector 0 from the
// products of L, the others one pixel apart by additions.
inline ShadeLanes128 shade_lanes16(uint32_t acc, uint32_t inc, uint32_t m) {
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i lane_squared = _mm_setr_epi32(0, 1, 4, 9);
  const __m128i lane_2m = mullo32(lane, splat(2 * m));
  const __m128i lane_4m = _mm_add_epi32(lane_2m, lane_2m);
  const __m128i step0 = _mm_sub_epi32(splat(inc - m), lane_4m);
  const __m128i step1 = _mm_sub_epi32(step0, splat(m));
  const __m128i step2 = _mm_sub_epi32(step1, splat(m));
  const __m128i gain_apart = splat(16 * m);
  ShadeLanes128 lanes;
  lanes.acc0 = _mm_sub_epi32(
      _mm_add_epi32(splat(acc + inc), mullo32(lane, splat(4 * inc))),
      _mm_add_epi32(mullo32(lane_squared, splat(8 * m)), lane_2m));
  lanes.acc1 = _mm_add_epi32(lanes.acc0, step0);
  lanes.acc2 = _mm_add_epi32(lanes.acc1, step1);
  lanes.acc3 = _mm_add_epi32(lanes.acc2, step2);
  lanes.gain0 = _mm_sub_epi32(splat(16 * inc - 136 * m), _mm_slli_epi32(lane_2m, 5));
  lanes.gain1 = _mm_sub_epi32(lanes.gain0, gain_apart);
  lanes.gain2 = _mm_sub_epi32(lanes.gain1, gain_apart);
  lanes.gain3 = _mm_sub_epi32(lanes.gain2, gain_apart);
  lanes.acc1 = _mm_slli_epi32(lanes.acc1, 8);
  lanes.acc3 = _mm_slli_epi32(lanes.acc3, 8);
  lanes.gain1 = _mm_slli_epi32(lanes.gain1, 8);
  lanes.gain3 = _mm_slli_epi32(lanes.gain3, 8);
  return lanes;
}

// On to the next block: each acc by its gain, each gain by the fall, which is
// 256 times larger for the scaled vectors.
inline void step_block(ShadeLanes128& lanes, __m128i fall, __m128i fall_scaled) {
  lanes.acc0 = _mm_add_epi32(lanes.acc0, lanes.gain0);
  lanes.acc1 = _mm_add_epi32(lanes.acc1, lanes.gain1);
  lanes.acc2 = _mm_add_epi32(lanes.acc2, lanes.gain2);
  lanes.acc3 = _mm_add_epi32(lanes.acc3, lanes.gain3);
  lanes.gain0 = _mm_add_epi32(lanes.gain0, fall);
  lanes.gain1 = _mm_add_epi32(lanes.gain1, fall_scaled);
  lanes.gain2 = _mm_add_epi32(lanes.gain2, fall);
  lanes.gain3 = _mm_add_epi32(lanes.gain3, fall_scaled);
}

inline __m128i shade_bytes(const ShadeLanes128& lanes) {
  const __m128i byte2 = splat(0x00FF0000u);
  const __m128i byte3 = splat(0xFF000000u);
  const __m128i low = _mm_or_si128(_mm_and_si128(lanes.acc0, byte2),
                                   _mm_and_si128(lanes.acc1, byte3));
  const __m128i high = _mm_or_si128(_mm_and_si128(lanes.acc2, byte2),
                                    _mm_and_si128(lanes.acc3, byte3));
  return _mm_or_si128(_mm_srli_epi32(low, 16), high);
}

// The bytes of a span whose every acc lies `offset` above these lanes'
// (offset_scaled is offset * 256, for the scaled vectors).
inline __m128i shade_bytes(const ShadeLanes128& lanes, __m128i offset,
                           __m128i offset_scaled) {
  ShadeLanes128 moved = lanes;
  moved.acc0 = _mm_add_epi32(lanes.acc0, offset);
  moved.acc1 = _mm_add_epi32(lanes.acc1, offset_scaled);
  moved.acc2 = _mm_add_epi32(lanes.acc2, offset);
  moved.acc3 = _mm_add_epi32(lanes.acc3, offset_scaled);
  return shade_bytes(moved);
}

struct ShadeLanes256 {
  __m256i acc0, acc1, acc2, acc3;
  __m256i gain0, gain1, gain2, gain3;
};

__attribute__((target("avx2"))) inline __m256i splat8(uint32_t value) {
  return _mm256_set1_epi32(static_cast<int>(value));
}

// As shade_lanes16, for a block of 32 pixels: the gain is
// 32 inc - m (32 p + 528). Inlined, so that the lanes go straight to
// registers rather than through a returned record.
__attribute__((target("avx2"), always_inline)) inline ShadeLanes256 shade_lanes32(
    uint32_t acc, uint32_t inc, uint32_t m) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lane_squared = _mm256_setr_epi32(0, 1, 4, 9, 16, 25, 36, 49);
  const __m256i lane_2m = _mm256_mullo_epi32(lane, splat8(2 * m));
  const __m256i lane_4m = _mm256_add_epi32(lane_2m, lane_2m);
  const __m256i step0 = _mm256_sub_epi32(splat8(inc - m), lane_4m);
  const __m256i step1 = _mm256_sub_epi32(step0, splat8(m));
  const __m256i step2 = _mm256_sub_epi32(step1, splat8(m));
  const __m256i gain_apart = splat8(32 * m);
  ShadeLanes256 lanes;
  lanes.acc0 = _mm256_sub_epi32(
      _mm256_add_epi32(splat8(acc + inc), _mm256_mullo_epi32(lane, splat8(4 * inc))),
      _mm256_add_epi32(_mm256_mullo_epi32(lane_squared, splat8(8 * m)), lane_2m));
  lanes.acc1 = _mm256_add_epi32(lanes.acc0, step0);
  lanes.acc2 = _mm256_add_epi32(lanes.acc1, step1);
  lanes.acc3 = _mm256_add_epi32(lanes.acc2, step2);
  lanes.gain0 =
      _mm256_sub_epi32(splat8(32 * inc - 528 * m), _mm256_slli_epi32(lane_2m, 6));
  lanes.gain1 = _mm256_sub_epi32(lanes.gain0, gain_apart);
  lanes.gain2 = _mm256_sub_epi32(lanes.gain1, gain_apart);
  lanes.gain3 = _mm256_sub_epi32(lanes.gain2, gain_apart);
  lanes.acc1 = _mm256_slli_epi32(lanes.acc1, 8);
  lanes.acc3 = _mm256_slli_epi32(lanes.acc3, 8);
  lanes.gain1 = _mm256_slli_epi32(lanes.gain1, 8);
  lanes.gain3 = _mm256_slli_epi32(lanes.gain3, 8);
  return lanes;
}

__attribute__((target("avx2"))) inline void step_block(ShadeLanes256& lanes,
                                                       __m256i fall,
                                                       __m256i fall_scaled) {
  lanes.acc0 = _mm256_add_epi32(lanes.acc0, lanes.gain0);
  lanes.acc1 = _mm256_add_epi32(lanes.acc1, lanes.gain1);
  lanes.acc2 = _mm256_add_epi32(lanes.acc2, lanes.gain2);
  lanes.acc3 = _mm256_add_epi32(lanes.acc3, lanes.gain3);
  lanes.gain0 = _mm256_add_epi32(lanes.gain0, fall);
  lanes.gain1 = _mm256_add_epi32(lanes.gain1, fall_scaled);
  lanes.gain2 = _mm256_add_epi32(lanes.gain2, fall);
  lanes.gain3 = _mm256_add_epi32(lanes.gain3, fall_scaled);
}

// Bytes 2 of vectors 0 and 2 meet bytes 3 of vectors 1 and 3; the first pair
// then moves down to bytes 0 and 1.
__attribute__((target("avx2"))) inline __m256i shade_bytes(const ShadeLanes256& lanes) {
  const __m256i byte3 = splat8(0xFF000000u);
  const __m256i low = _mm256_blendv_epi8(lanes.acc0, lanes.acc1, byte3);
  const __m256i high = _mm256_blendv_epi8(lanes.acc2, lanes.acc3, byte3);
  return _mm256_blend_epi16(_mm256_srli_epi32(low, 16), high, 0xAA);
}

__attribute__((target("avx2"))) inline __m256i shade_bytes(const ShadeLanes256& lanes,
                                                          __m256i offset,
                                                          __m256i offset_scaled) {
  ShadeLanes256 moved = lanes;
  moved.acc0 = _mm256_add_epi32(lanes.acc0, offset);
  moved.acc1 = _mm256_add_epi32(lanes.acc1, offset_scaled);
  moved.acc2 = _mm256_add_epi32(lanes.acc2, offset);
  moved.acc3 = _mm256_add_epi32(lanes.acc3, offset_scaled);
  return shade_bytes(moved);
}

}  // namespace

void shade_span_sse2(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                     uint32_t m) {
  if (n <= 0) return;
  ShadeLanes128 lanes = shade_lanes16(acc, inc, m);
  const __m128i fall = splat(0u - 256 * m);
  const __m128i fall_scaled = splat(0u - 65536 * m);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), shade_bytes(lanes));
    step_block(lanes, fall, fall_scaled);
  }
  store_first_bytes16(dest + i, shade_bytes(lanes), n - i);
}

__attribute__((target("avx2"))) void shade_span_avx2(uint8_t* dest, int n,
                                                     uint32_t acc, uint32_t inc,
                                                     uint32_t m) {
  if (n <= 0) return;
  ShadeLanes256 lanes = shade_lanes32(acc, inc, m);
  const __m256i fall = splat8(0u - 1024 * m);
  const __m256i fall_scaled = splat8(0u - 262144 * m);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), shade_bytes(lanes));
    step_block(lanes, fall, fall_scaled);
  }
  store_first_bytes32(dest + i, shade_bytes(lanes), n - i);
}

// The second span's acc differs from the first's by the same amount at every
// pixel, so it is the first's lanes plus a constant.
void shade_span_pair_sse2(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                          uint32_t acc_b, uint32_t inc, uint32_t m) {
  if (n <= 0) return;
  ShadeLanes128 lanes = shade_lanes16(acc_a, inc, m);
  const __m128i offset = splat(acc_b - acc_a);
  const __m128i offset_scaled = splat((acc_b - acc_a) << 8);
  const __m128i fall = splat(0u - 256 * m);
  const __m128i fall_scaled = splat(0u - 65536 * m);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest_a + i), shade_bytes(lanes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest_b + i),
                     shade_bytes(lanes, offset, offset_scaled));
    step_block(lanes, fall, fall_scaled);
  }
  store_first_bytes16(dest_a + i, shade_bytes(lanes), n - i);
  store_first_bytes16(dest_b + i, shade_bytes(lanes, offset, offset_scaled), n - i);
}

__attribute__((target("avx2"))) void shade_span_pair_avx2(uint8_t* dest_a,
                                                          uint8_t* dest_b, int n,
                                                          uint32_t acc_a,
                                                          uint32_t acc_b,
                                                          uint32_t inc, uint32_t m) {
  if (n <= 0) return;
  ShadeLanes256 lanes = shade_lanes32(acc_a, inc, m);
  const __m256i offset = splat8(acc_b - acc_a);
  const __m256i offset_scaled = splat8((acc_b - acc_a) << 8);
  const __m256i fall = splat8(0u - 1024 * m);
  const __m256i fall_scaled = splat8(0u - 262144 * m);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest_a + i), shade_bytes(lanes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest_b + i),
                        shade_bytes(lanes, offset, offset_scaled));
    step_block(lanes, fall, fall_scaled);
  }
  store_first_bytes32(dest_a + i, shade_bytes(lanes), n - i);
  store_first_bytes32(dest_b + i, shade_bytes(lanes, offset, offset_scaled), n - i);
}

void shade_span_pair(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                     uint32_t acc_b, uint32_t inc, uint32_t m) {
  if (fx_use_avx2)
    shade_span_pair_avx2(dest_a, dest_b, n, acc_a, acc_b, inc, m);
  else
    shade_span_pair_sse2(dest_a, dest_b, n, acc_a, acc_b, inc, m);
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

void shade_span_pair(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                     uint32_t acc_b, uint32_t inc, uint32_t m) {
  shade_span_pair_reference(dest_a, dest_b, n, acc_a, acc_b, inc, m);
}

#endif
