// The span kernels' 32-pixel block forms: the kernels written once in
// fx/xor_blocks.h and fx/shade_blocks.h, built here for AVX2. On other
// targets this file builds nothing.
//
// Everything this file defines after the target line is built for AVX2, and
// all of it is internal to the file except the three entries, which run only
// when the CPU has AVX2. The standard headers come first, so that no inline
// function they share with other files is built for AVX2 here and then chosen
// by the linker for every caller. The kernels use no lambdas: GCC builds a
// lambda for the baseline whatever the target around it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fx/spans.h"
#include "fx/spans_avx2.h"

#if FX_BLOCK32_FORM

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "fx/shade_blocks.h"
#include "fx/vectors.h"
#include "fx/xor_blocks.h"

void xor_rows_block32(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                      const XorWalk& walk) {
  xor_rows_blocks<32>(dest, stride, count, n, walk);
}

void shade_span_block32(uint8_t* dest, int n, const ShadeRow& row) {
  shade_span_blocks<32>(dest, n, row);
}

void shade_span_pair_block32(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                             uint32_t mate_acc) {
  shade_span_pair_blocks<32>(dest, mate_dest, n, row, mate_acc);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
