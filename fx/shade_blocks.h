// The sphere's block form, written once for any block width: a quadratic by
// forward differences, acc stepping by inc and inc by -m, each pixel the low
// byte of acc >> 16, exactly as shade_span_reference in fx/shade_span.cpp.
//
// The block form keeps one pixel per 32-bit lane, pixel 4L + k of a block in
// lane L of vector k. Over a block of BLOCK pixels each lane's acc grows by
// its own gain and every gain falls by BLOCK * BLOCK * m: two vector additions
// per lane. Vectors 1 and 3 run 256 times larger, which only moves their pixel
// byte up to bits 24..31 (the bits above 23 never reach a pixel), so the four
// pixel bytes of a lane fall into place with byte selections and one shift.
// Rows k and -k of the ball share inc and m, so their accs differ by one
// constant at every pixel: the pair kernel draws the second row from the
// first's lanes.
#pragma once

#include "fx/spans.h"
#include "fx/vectors.h"

namespace {

// A quarter of a block's pixels in 32-bit lanes.
template <int BLOCK>
using Words = Vec<uint32_t, BLOCK>;

// acc and gain of the four vectors of a block.
// Named one by one, not as arrays, so that they live in registers.
template <int BLOCK>
struct ShadeLanes {
  Words<BLOCK> acc0, acc1, acc2, acc3;
  Words<BLOCK> gain0, gain1, gain2, gain3;
};

// The first block of a span. For p = 4L + k, acc after pixel p is
// acc + (p + 1) inc - m p(p+1)/2, the step to pixel p + 1 is inc - (p + 1) m,
// and the gain over the block is BLOCK inc - m (BLOCK p + BLOCK (BLOCK + 1) / 2):
// vector 0 from the products of L, the others one pixel apart by additions.
template <int BLOCK>
FX_INLINE ShadeLanes<BLOCK> first_shade_block(const ShadeRow& row) {
  const uint32_t inc = row.inc;
  const uint32_t m = row.m;
  const Words<BLOCK> lane = lane_index<uint32_t, BLOCK>();
  const Words<BLOCK> lane_2m = lane * (2 * m);
  const Words<BLOCK> step0 = (inc - m) - 2 * lane_2m;
  const Words<BLOCK> step1 = step0 - m;
  const Words<BLOCK> step2 = step1 - m;
  const uint32_t gain_apart = BLOCK * m;
  constexpr uint32_t pairs_in_block = BLOCK * (BLOCK + 1) / 2;
  ShadeLanes<BLOCK> lanes;
  lanes.acc0 = (row.acc + inc) + lane * (4 * inc) - (lane * lane * (8 * m) + lane_2m);
  lanes.acc1 = lanes.acc0 + step0;
  lanes.acc2 = lanes.acc1 + step1;
  lanes.acc3 = lanes.acc2 + step2;
  lanes.gain0 = (BLOCK * inc - pairs_in_block * m) - lane_2m * (2 * BLOCK);
  lanes.gain1 = lanes.gain0 - gain_apart;
  lanes.gain2 = lanes.gain1 - gain_apart;
  lanes.gain3 = lanes.gain2 - gain_apart;
  lanes.acc1 <<= 8;
  lanes.acc3 <<= 8;
  lanes.gain1 <<= 8;
  lanes.gain3 <<= 8;
  return lanes;
}

// On to the next block: each acc by its gain, each gain by the fall, which is
// 256 times larger for the scaled vectors.
template <int BLOCK>
FX_INLINE void step_shade_block(ShadeLanes<BLOCK>& lanes, uint32_t fall) {
  lanes.acc0 += lanes.gain0;
  lanes.acc1 += lanes.gain1;
  lanes.acc2 += lanes.gain2;
  lanes.acc3 += lanes.gain3;
  lanes.gain0 += fall;
  lanes.gain1 += fall << 8;
  lanes.gain2 += fall;
  lanes.gain3 += fall << 8;
}

// Byte 3 of vectors 1 and 3 takes the place of byte 3 of vectors 0 and 2,
// beside their byte 2; the first pair then moves down to bytes 0 and 1 and
// the second fills bytes 2 and 3. `offset` is added to every acc first (256
// times larger for the scaled vectors): the bytes of a span whose every acc
// lies that far above these lanes'.
//
// A byte selection is one instruction with AVX2, NEON or WebAssembly's
// vectors, three with plain SSE2; masks and ORs would take fewer there, but
// more constants than the 32-pixel loop has registers for.
template <int BLOCK>
FX_INLINE Bytes<BLOCK> shade_bytes(const ShadeLanes<BLOCK>& lanes, uint32_t offset = 0) {
  const auto byte3 = lanes_as<Bytes<BLOCK>>(splat<uint32_t, BLOCK>(0xFF000000u));
  const auto high_half = lanes_as<Bytes<BLOCK>>(splat<uint32_t, BLOCK>(0xFFFF0000u));
  const uint32_t offset_scaled = offset << 8;
  const Bytes<BLOCK> low =
      select_bytes<BLOCK>(byte3, lanes_as<Bytes<BLOCK>>(lanes.acc1 + offset_scaled),
                          lanes_as<Bytes<BLOCK>>(lanes.acc0 + offset));
  const Bytes<BLOCK> high =
      select_bytes<BLOCK>(byte3, lanes_as<Bytes<BLOCK>>(lanes.acc3 + offset_scaled),
                          lanes_as<Bytes<BLOCK>>(lanes.acc2 + offset));
  return select_bytes<BLOCK>(high_half, high,
                             lanes_as<Bytes<BLOCK>>(lanes_as<Words<BLOCK>>(low) >> 16));
}

// The fall of every gain from one block to the next.
template <int BLOCK>
FX_INLINE uint32_t block_fall(uint32_t m) {
  return 0u - BLOCK * BLOCK * m;
}

template <int BLOCK>
FX_INLINE void shade_span_blocks(uint8_t* dest, int n, const ShadeRow& row) {
  if (n <= 0) return;
  ShadeLanes<BLOCK> lanes = first_shade_block<BLOCK>(row);
  const uint32_t fall = block_fall<BLOCK>(row.m);
  int i = 0;
  for (; i + BLOCK <= n; i += BLOCK) {
    store_block<BLOCK>(dest + i, shade_bytes<BLOCK>(lanes));
    step_shade_block<BLOCK>(lanes, fall);
  }
  store_first_bytes<BLOCK>(dest + i, shade_bytes<BLOCK>(lanes), n - i);
}

// The mate's acc differs from the row's by the same amount at every pixel, so
// its bytes are the row's lanes plus a constant.
template <int BLOCK>
FX_INLINE void shade_span_pair_blocks(uint8_t* dest, uint8_t* mate_dest, int n,
                                      const ShadeRow& row, uint32_t mate_acc) {
  if (n <= 0) return;
  ShadeLanes<BLOCK> lanes = first_shade_block<BLOCK>(row);
  const uint32_t offset = mate_acc - row.acc;
  const uint32_t fall = block_fall<BLOCK>(row.m);
  int i = 0;
  for (; i + BLOCK <= n; i += BLOCK) {
    store_block<BLOCK>(dest + i, shade_bytes<BLOCK>(lanes));
    store_block<BLOCK>(mate_dest + i, shade_bytes<BLOCK>(lanes, offset));
    step_shade_block<BLOCK>(lanes, fall);
  }
  store_first_bytes<BLOCK>(dest + i, shade_bytes<BLOCK>(lanes), n - i);
  store_first_bytes<BLOCK>(mate_dest + i, shade_bytes<BLOCK>(lanes, offset), n - i);
}

}  // namespace
