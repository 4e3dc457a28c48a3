// The XOR plane's inner loop: u and v step by constant amounts and each pixel
// keeps bits 8..15 of u ^ v masked with 0xB1.
//
// Only those bits of u and v reach a pixel. 256 pixels further on, u has grown
// by 256 * du: its low byte is unchanged and its high byte has grown by the
// low byte of du, with no carry to follow; 256 rows further down the same
// holds for the row steps. So the wide forms work out the high bytes of each
// block of the first 256 pixels of a row exactly, in 16-bit lanes, and reach
// the matching block 256 pixels on, or 256 rows down, with one byte addition
// per coordinate.
#include "fx/spans.h"

#include <cstddef>

#include "fx/tail_store.h"

namespace {

constexpr uint8_t XOR_MASK = 0xB1;
constexpr int CHUNK = 256;  // pixels after which the low bytes of u and v recur

}  // namespace

void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v,
                        uint32_t du, uint32_t dv) {
  for (int i = 0; i < n; ++i) {
    u += du;
    v += dv;
    dest[i] = static_cast<uint8_t>(((u ^ v) >> 8) & XOR_MASK);
  }
}

void xor_rows_reference(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                        uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                        uint32_t du_row, uint32_t dv_row) {
  for (int g = 0; g < count; ++g, u += du_row, v += dv_row)
    xor_span_reference(dest + g * stride, n, u, v, du, dv);
}

#if FX_X86_KERNELS

namespace {

// A 16-bit lane value: the low half of a 32-bit one.
inline short lane16(uint32_t value) { return static_cast<short>(value); }
inline char lane8(uint32_t value) { return static_cast<char>(value); }

// u and v of one block: lane l holds pixel 2l in *_even and 2l + 1 in *_odd,
// each having taken its count of steps plus one.
struct XorLanes128 {
  __m128i u_even, v_even, u_odd, v_odd;
};

inline XorLanes128 xor_lanes16(uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
  const __m128i steps = _mm_setr_epi16(1, 3, 5, 7, 9, 11, 13, 15);
  const __m128i su = _mm_set1_epi16(lane16(du));
  const __m128i sv = _mm_set1_epi16(lane16(dv));
  XorLanes128 lanes;
  lanes.u_even = _mm_add_epi16(_mm_set1_epi16(lane16(u)), _mm_mullo_epi16(su, steps));
  lanes.v_even = _mm_add_epi16(_mm_set1_epi16(lane16(v)), _mm_mullo_epi16(sv, steps));
  lanes.u_odd = _mm_add_epi16(lanes.u_even, su);
  lanes.v_odd = _mm_add_epi16(lanes.v_even, sv);
  return lanes;
}

inline void step_lanes(XorLanes128& lanes, __m128i su, __m128i sv) {
  lanes.u_even = _mm_add_epi16(lanes.u_even, su);
  lanes.v_even = _mm_add_epi16(lanes.v_even, sv);
  lanes.u_odd = _mm_add_epi16(lanes.u_odd, su);
  lanes.v_odd = _mm_add_epi16(lanes.v_odd, sv);
}

// The high bytes of a block's values in pixel order: the even lanes' shifted
// down, the odd lanes' kept in place.
inline __m128i high_bytes(__m128i even, __m128i odd) {
  return _mm_or_si128(_mm_srli_epi16(even, 8),
                      _mm_and_si128(odd, _mm_set1_epi16(static_cast<short>(0xFF00))));
}

inline __m128i texture(__m128i high_u, __m128i high_v) {
  return _mm_and_si128(_mm_xor_si128(high_u, high_v),
                       _mm_set1_epi8(static_cast<char>(XOR_MASK)));
}

struct XorLanes256 {
  __m256i u_even, v_even, u_odd, v_odd;
};

__attribute__((target("avx2"))) inline XorLanes256 xor_lanes32(uint32_t u, uint32_t v,
                                                               uint32_t du,
                                                               uint32_t dv) {
  const __m256i steps = _mm256_setr_epi16(1, 3, 5, 7, 9, 11, 13, 15,  //
                                          17, 19, 21, 23, 25, 27, 29, 31);
  const __m256i su = _mm256_set1_epi16(lane16(du));
  const __m256i sv = _mm256_set1_epi16(lane16(dv));
  XorLanes256 lanes;
  lanes.u_even =
      _mm256_add_epi16(_mm256_set1_epi16(lane16(u)), _mm256_mullo_epi16(su, steps));
  lanes.v_even =
      _mm256_add_epi16(_mm256_set1_epi16(lane16(v)), _mm256_mullo_epi16(sv, steps));
  lanes.u_odd = _mm256_add_epi16(lanes.u_even, su);
  lanes.v_odd = _mm256_add_epi16(lanes.v_even, sv);
  return lanes;
}

__attribute__((target("avx2"))) inline void step_lanes(XorLanes256& lanes, __m256i su,
                                                       __m256i sv) {
  lanes.u_even = _mm256_add_epi16(lanes.u_even, su);
  lanes.v_even = _mm256_add_epi16(lanes.v_even, sv);
  lanes.u_odd = _mm256_add_epi16(lanes.u_odd, su);
  lanes.v_odd = _mm256_add_epi16(lanes.v_odd, sv);
}

__attribute__((target("avx2"))) inline __m256i high_bytes(__m256i even, __m256i odd) {
  return _mm256_blendv_epi8(_mm256_srli_epi16(even, 8), odd,
                            _mm256_set1_epi16(static_cast<short>(0xFF00)));
}

__attribute__((target("avx2"))) inline __m256i texture(__m256i high_u, __m256i high_v) {
  return _mm256_and_si256(_mm256_xor_si256(high_u, high_v),
                          _mm256_set1_epi8(static_cast<char>(XOR_MASK)));
}

}  // namespace

// For each block of the first 256 pixels of the first row: the blocks 256,
// 512, ... pixels on, in that row and in every row after it.
void xor_rows_sse2(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
                   uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row,
                   uint32_t dv_row) {
  if (((du_row | dv_row) & 0xFF) != 0) {
    for (int g = 0; g < count; ++g, u += du_row, v += dv_row)
      xor_rows_sse2(dest + g * stride, 0, 1, n, u, v, du, dv, 0, 0);
    return;
  }
  XorLanes128 lanes = xor_lanes16(u, v, du, dv);
  const __m128i block_u = _mm_set1_epi16(lane16(16 * du));
  const __m128i block_v = _mm_set1_epi16(lane16(16 * dv));
  const __m128i chunk_u = _mm_set1_epi8(lane8(du));
  const __m128i chunk_v = _mm_set1_epi8(lane8(dv));
  const __m128i row_u = _mm_set1_epi8(lane8(du_row >> 8));
  const __m128i row_v = _mm_set1_epi8(lane8(dv_row >> 8));
  for (int first = 0; first < n && first < CHUNK; first += 16) {
    __m128i start_u = high_bytes(lanes.u_even, lanes.u_odd);
    __m128i start_v = high_bytes(lanes.v_even, lanes.v_odd);
    uint8_t* row = dest;
    for (int g = 0; g < count; ++g, row += stride) {
      __m128i high_u = start_u;
      __m128i high_v = start_v;
      int i = first;
      for (; i + 16 <= n; i += CHUNK) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), texture(high_u, high_v));
        high_u = _mm_add_epi8(high_u, chunk_u);
        high_v = _mm_add_epi8(high_v, chunk_v);
      }
      if (i < n) store_first_bytes16(row + i, texture(high_u, high_v), n - i);
      start_u = _mm_add_epi8(start_u, row_u);
      start_v = _mm_add_epi8(start_v, row_v);
    }
    step_lanes(lanes, block_u, block_v);
  }
}

__attribute__((target("avx2"))) void xor_rows_avx2(uint8_t* dest, std::ptrdiff_t stride,
                                                   int count, int n, uint32_t u,
                                                   uint32_t v, uint32_t du, uint32_t dv,
                                                   uint32_t du_row, uint32_t dv_row) {
  if (((du_row | dv_row) & 0xFF) != 0) {
    for (int g = 0; g < count; ++g, u += du_row, v += dv_row)
      xor_rows_avx2(dest + g * stride, 0, 1, n, u, v, du, dv, 0, 0);
    return;
  }
  XorLanes256 lanes = xor_lanes32(u, v, du, dv);
  const __m256i block_u = _mm256_set1_epi16(lane16(32 * du));
  const __m256i block_v = _mm256_set1_epi16(lane16(32 * dv));
  const __m256i chunk_u = _mm256_set1_epi8(lane8(du));
  const __m256i chunk_v = _mm256_set1_epi8(lane8(dv));
  const __m256i row_u = _mm256_set1_epi8(lane8(du_row >> 8));
  const __m256i row_v = _mm256_set1_epi8(lane8(dv_row >> 8));
  for (int first = 0; first < n && first < CHUNK; first += 32) {
    __m256i start_u = high_bytes(lanes.u_even, lanes.u_odd);
    __m256i start_v = high_bytes(lanes.v_even, lanes.v_odd);
    uint8_t* row = dest;
    for (int g = 0; g < count; ++g, row += stride) {
      __m256i high_u = start_u;
      __m256i high_v = start_v;
      int i = first;
      for (; i + 32 <= n; i += CHUNK) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), texture(high_u, high_v));
        high_u = _mm256_add_epi8(high_u, chunk_u);
        high_v = _mm256_add_epi8(high_v, chunk_v);
      }
      if (i < n) store_first_bytes32(row + i, texture(high_u, high_v), n - i);
      start_u = _mm256_add_epi8(start_u, row_u);
      start_v = _mm256_add_epi8(start_v, row_v);
    }
    step_lanes(lanes, block_u, block_v);
  }
}

void xor_rows(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
              uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row, uint32_t dv_row) {
  if (fx_use_avx2)
    xor_rows_avx2(dest, stride, count, n, u, v, du, dv, du_row, dv_row);
  else
    xor_rows_sse2(dest, stride, count, n, u, v, du, dv, du_row, dv_row);
}

#else

void xor_rows(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
              uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row, uint32_t dv_row) {
  xor_rows_reference(dest, stride, count, n, u, v, du, dv, du_row, dv_row);
}

#endif

void xor_span(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
              uint32_t dv) {
  xor_rows(dest, 0, 1, n, u, v, du, dv, 0, 0);
}
