// The 32-pixel block forms of the span kernels, built for AVX2 in
// fx/spans_avx2.cpp where the target is x86; they exist nowhere else, and run
// only on a CPU with AVX2. Reached through their row of span_forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fx/spans.h"

// Whether the 32-pixel form can exist here: x86, given AVX2 at run time.
#if defined(__x86_64__) || defined(__i386__)
#define FX_BLOCK32_FORM 1
#else
#define FX_BLOCK32_FORM 0
#endif

#if FX_BLOCK32_FORM
void xor_rows_block32(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                      const XorWalk& walk);
void shade_span_block32(uint8_t* dest, int n, const ShadeRow& row);
void shade_span_pair_block32(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                             uint32_t mate_acc);
#endif
