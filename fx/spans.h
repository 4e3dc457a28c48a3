// The two inner loops of the effects as span kernels: each the plain
// recurrence and a block form, written once for any vector width, that stores
// the same bytes.
//
// The kernels write exactly n bytes from each destination and read none. The
// block forms keep one pixel per vector lane and step whole blocks of pixels
// at once; every step is exact in the wrapping arithmetic the recurrence
// uses, so they store the recurrence's bytes, not approximations of them.
//
// Each form is a row of span_forms holding its entry points. The drawers call
// the row in span_kernels, chosen once at start: no call decides on its form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The forms the fast kernels come in; the number is the pixels of a block.
// 16-pixel blocks are the baseline's vectors (SSE2 on x86-64, NEON on
// aarch64, lane by lane where a target has no vector unit); 32-pixel blocks
// are for x86 CPUs with AVX2.
enum class SpanForm { plain, block16, block32 };

// A build for size defines DEMO_PLAIN_SPANS as 1: it has the plain form
// alone, and no CPU probe.
#ifndef DEMO_PLAIN_SPANS
#define DEMO_PLAIN_SPANS 0
#endif

inline constexpr uint8_t XOR_MASK = 0xB1;  // the bits of (u ^ v) >> 8 a pixel keeps

// Where the XOR plane's spans start in the texture and how they step.
struct XorWalk {
  uint32_t u, v;            // the first span's u and v before its first step
  uint32_t du, dv;          // from one pixel to the next
  uint32_t du_row, dv_row;  // from one span to the next
};

// One row of the sphere's shading: a quadratic by forward differences.
struct ShadeRow {
  uint32_t acc;  // before the first pixel
  uint32_t inc;  // what acc gains at the first pixel
  uint32_t m;    // what inc loses at every pixel
};

// The entry points of one form of the kernels; see the plain forms below for
// what each computes.
struct SpanKernels {
  void (*xor_rows)(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                   const XorWalk& walk);
  void (*shade_span)(uint8_t* dest, int n, const ShadeRow& row);
  void (*shade_span_pair)(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                          uint32_t mate_acc);
};

// Every form, slowest first, with a short key for benchmark names, a name for
// people, and its kernels; a form this build lacks has null kernels.
struct SpanFormInfo {
  SpanForm form;
  const char* key;   // "plain", "block16", "block32"
  const char* name;  // "plain", "16-pixel blocks", "32-pixel blocks"
  SpanKernels kernels;
  bool needs_avx2;   // runs only on a CPU with AVX2
  bool preferred;    // chosen at start over the slower forms, where it runs
};
extern const std::array<SpanFormInfo, 3> span_forms;

// The kernels of the form in use, which the drawers call: set once at start
// to the fastest form this machine runs, changed only by use_span_form.
extern SpanKernels span_kernels;

// The form in use.
SpanForm span_form();
// True when this build has `form` and this machine runs it.
bool span_form_runs(SpanForm form);
// Makes the drawers use `form`; false, changing nothing, if this machine
// does not run it. Tests and benchmarks compare the forms with it.
bool use_span_form(SpanForm form);

// The plain forms, the references every other form must equal.

// XOR plane span: for each of n pixels, first u += du and v += dv, then the
// pixel is ((u ^ v) >> 8) & XOR_MASK.
void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
                        uint32_t dv);
// `count` XOR plane spans of n pixels, `stride` bytes apart, span g starting
// from u + g * du_row and v + g * dv_row.
void xor_rows_reference(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                        const XorWalk& walk);
// Sphere shade span: for each of n pixels, first acc += inc and inc -= m, then
// the pixel is bits 16..23 of acc (the low byte of acc >> 16).
void shade_span_reference(uint8_t* dest, int n, const ShadeRow& row);
// The ball's rows k and -k: two spans of n pixels with the same inc and m,
// `row` at dest and from mate_acc at mate_dest.
void shade_span_pair_reference(uint8_t* dest, uint8_t* mate_dest, int n,
                               const ShadeRow& row, uint32_t mate_acc);

// The same kernels in the form in use. The block forms of xor_rows are
// quickest when du_row and dv_row are multiples of 256, as 256 rows of the
// plane apart are.
inline void xor_rows(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                     const XorWalk& walk) {
  span_kernels.xor_rows(dest, stride, count, n, walk);
}
inline void shade_span(uint8_t* dest, int n, const ShadeRow& row) {
  span_kernels.shade_span(dest, n, row);
}
inline void shade_span_pair(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                            uint32_t mate_acc) {
  span_kernels.shade_span_pair(dest, mate_dest, n, row, mate_acc);
}
