// The two inner loops of the effects as span kernels: each the plain
// recurrence and a block form, written once for any vector width, that stores
// the same bytes.
//
// The kernels write exactly n bytes from each destination and read none. The
// block forms keep one pixel per vector lane and step whole blocks of pixels
// at once; every step is exact in the wrapping arithmetic the recurrence
// uses, so they store the recurrence's bytes, not approximations of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The forms the fast kernels come in; the number is the pixels of a block.
// 16-pixel blocks are the baseline's vectors (SSE2 on x86-64, NEON on
// aarch64, lane by lane where a target has no vector unit); 32-pixel blocks
// are for x86 CPUs with AVX2.
enum class SpanForm { plain, block16, block32 };

// The form the fast kernels use; at start, the fastest this machine runs. A
// build for size (DEMO_PLAIN_SPANS) has the plain recurrences alone, and no
// CPU probe.
#ifndef DEMO_PLAIN_SPANS
#define DEMO_PLAIN_SPANS 0
#endif
#if DEMO_PLAIN_SPANS
constexpr SpanForm span_form() { return SpanForm::plain; }
#else
SpanForm span_form();
#endif
// True when this machine runs `form`.
bool span_form_runs(SpanForm form);
// Makes the fast kernels use `form`; false, changing nothing, if this machine
// does not run it. Tests and benchmarks compare the forms with it.
bool use_span_form(SpanForm form);
// Every form, with a short key for benchmark names and a name for people.
struct SpanFormInfo {
  SpanForm form;
  const char* key;   // "plain", "block16", "block32"
  const char* name;  // "plain", "16-pixel blocks", "32-pixel blocks"
};
inline constexpr std::array<SpanFormInfo, 3> span_forms{{
    {SpanForm::plain, "plain", "plain"},
    {SpanForm::block16, "block16", "16-pixel blocks"},
    {SpanForm::block32, "block32", "32-pixel blocks"},
}};

// XOR plane span: for each of n pixels, first u += du and v += dv, then the
// pixel is ((u ^ v) >> 8) & 0xB1.
void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
                        uint32_t dv);

// Where the XOR plane's spans start in the texture and how they step.
struct XorWalk {
  uint32_t u, v;            // the first span's u and v before its first step
  uint32_t du, dv;          // from one pixel to the next
  uint32_t du_row, dv_row;  // from one span to the next
};
// `count` XOR plane spans of n pixels, `stride` bytes apart, span g starting
// from u + g * du_row and v + g * dv_row.
void xor_rows_reference(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                        const XorWalk& walk);
// The same spans in the current form; the block forms are quickest when
// du_row and dv_row are multiples of 256, as 256 rows of the plane apart are.
void xor_rows(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
              const XorWalk& walk);

// One row of the sphere's shading: a quadratic by forward differences.
struct ShadeRow {
  uint32_t acc;  // before the first pixel
  uint32_t inc;  // what acc gains at the first pixel
  uint32_t m;    // what inc loses at every pixel
};
// Sphere shade span: for each of n pixels, first acc += inc and inc -= m, then
// the pixel is bits 16..23 of acc (the low byte of acc >> 16).
void shade_span_reference(uint8_t* dest, int n, const ShadeRow& row);
// The same span in the current form.
void shade_span(uint8_t* dest, int n, const ShadeRow& row);
// The ball's rows k and -k: two spans of n pixels with the same inc and m,
// `row` at dest and from mate_acc at mate_dest.
void shade_span_pair_reference(uint8_t* dest, uint8_t* mate_dest, int n,
                               const ShadeRow& row, uint32_t mate_acc);
// The same pair in the current form.
void shade_span_pair(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                     uint32_t mate_acc);
