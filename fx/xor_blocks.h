// The XOR plane's block form, written once for any block width: u and v step
// by constant amounts and each pixel keeps bits 8..15 of u ^ v masked with
// 0xB1, exactly as xor_span_reference in fx/xor_span.cpp steps them.
//
// Only those bits of u and v reach a pixel. 256 pixels further on, u has grown
// by 256 * du: its low byte is unchanged and its high byte has grown by the
// low byte of du, with no carry to follow; 256 rows further down the same
// holds for the row steps. So the block form works out the high bytes of each
// block of the first 256 pixels of a row exactly, in 16-bit lanes, and reaches
// the matching block 256 pixels on, or 256 rows down, with one byte addition
// per coordinate.
#pragma once

#include <cstddef>

#include "fx/spans.h"
#include "fx/vectors.h"

namespace {

constexpr int CHUNK = 256;  // pixels after which the low bytes of u and v recur

template <int BLOCK>
using Halves = Vec<uint16_t, BLOCK>;

// u and v of one block: lane l holds pixel 2l in *_even and 2l + 1 in *_odd,
// each having taken its count of steps plus one. The low 16 bits are all a
// pixel needs, and 16-bit arithmetic keeps them exactly.
template <int BLOCK>
struct XorLanes {
  Halves<BLOCK> u_even, v_even, u_odd, v_odd;
};

template <int BLOCK>
FX_INLINE XorLanes<BLOCK> first_xor_block(uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
  const Halves<BLOCK> steps = 2 * lane_index<uint16_t, BLOCK>() + 1;  // 1, 3, 5, ...
  const auto du16 = static_cast<uint16_t>(du);
  const auto dv16 = static_cast<uint16_t>(dv);
  XorLanes<BLOCK> lanes;
  lanes.u_even = static_cast<uint16_t>(u) + steps * du16;
  lanes.v_even = static_cast<uint16_t>(v) + steps * dv16;
  lanes.u_odd = lanes.u_even + du16;
  lanes.v_odd = lanes.v_even + dv16;
  return lanes;
}

// On to the next block of the first chunk, BLOCK pixels on: `block_u` and
// `block_v` are BLOCK * du and BLOCK * dv.
template <int BLOCK>
FX_INLINE void step_xor_block(XorLanes<BLOCK>& lanes, const Halves<BLOCK>& block_u,
                              const Halves<BLOCK>& block_v) {
  lanes.u_even += block_u;
  lanes.v_even += block_v;
  lanes.u_odd += block_u;
  lanes.v_odd += block_v;
}

// The high bytes of a block's values in pixel order: the even lanes' shifted
// down, the odd lanes' kept in place.
template <int BLOCK>
FX_INLINE Bytes<BLOCK> high_bytes(const Halves<BLOCK>& even, const Halves<BLOCK>& odd) {
  return lanes_as<Bytes<BLOCK>>((even >> 8) | (odd & 0xFF00));
}

template <int BLOCK>
FX_INLINE Bytes<BLOCK> texture(const Bytes<BLOCK>& high_u, const Bytes<BLOCK>& high_v) {
  return (high_u ^ high_v) & XOR_MASK;
}

// Row steps that are whole bytes: for each block of the first 256 pixels of
// the first row, the blocks 256, 512, ... pixels on, in that row and in every
// row after it.
template <int BLOCK>
FX_INLINE void xor_rows_whole_bytes(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                                    const XorWalk& walk) {
  XorLanes<BLOCK> lanes = first_xor_block<BLOCK>(walk.u, walk.v, walk.du, walk.dv);
  // The steps as vectors, made once for all the loops below.
  const auto block_u = splat<uint16_t, BLOCK>(static_cast<uint16_t>(BLOCK * walk.du));
  const auto block_v = splat<uint16_t, BLOCK>(static_cast<uint16_t>(BLOCK * walk.dv));
  const auto chunk_u = splat<uint8_t, BLOCK>(static_cast<uint8_t>(walk.du));
  const auto chunk_v = splat<uint8_t, BLOCK>(static_cast<uint8_t>(walk.dv));
  const auto row_u = splat<uint8_t, BLOCK>(static_cast<uint8_t>(walk.du_row >> 8));
  const auto row_v = splat<uint8_t, BLOCK>(static_cast<uint8_t>(walk.dv_row >> 8));
  for (int first = 0; first < n && first < CHUNK; first += BLOCK) {
    Bytes<BLOCK> start_u = high_bytes<BLOCK>(lanes.u_even, lanes.u_odd);
    Bytes<BLOCK> start_v = high_bytes<BLOCK>(lanes.v_even, lanes.v_odd);
    uint8_t* row = dest;
    for (int g = 0; g < count; ++g, row += stride) {
      Bytes<BLOCK> high_u = start_u;
      Bytes<BLOCK> high_v = start_v;
      int i = first;
      for (; i + BLOCK <= n; i += CHUNK) {
        store_block<BLOCK>(row + i, texture<BLOCK>(high_u, high_v));
        high_u += chunk_u;
        high_v += chunk_v;
      }
      if (i < n) store_first_bytes<BLOCK>(row + i, texture<BLOCK>(high_u, high_v), n - i);
      start_u += row_u;
      start_v += row_v;
    }
    step_xor_block<BLOCK>(lanes, block_u, block_v);
  }
}

// Row steps with a low byte of their own: one row at a time.
template <int BLOCK>
FX_INLINE void xor_rows_blocks(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                               const XorWalk& walk) {
  if (((walk.du_row | walk.dv_row) & 0xFF) == 0) {
    xor_rows_whole_bytes<BLOCK>(dest, stride, count, n, walk);
    return;
  }
  XorWalk row{walk.u, walk.v, walk.du, walk.dv, 0, 0};
  for (int g = 0; g < count; ++g, row.u += walk.du_row, row.v += walk.dv_row)
    xor_rows_whole_bytes<BLOCK>(dest + g * stride, 0, 1, n, row);
}

}  // namespace
