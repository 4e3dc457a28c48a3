// The two inner loops of the effects, each as a span kernel: the plain
// recurrence and, on x86, SSE2 and AVX2 forms that store the same bytes.
//
// The kernels write exactly n bytes from each destination and read none. The
// wide forms keep one pixel per vector lane and step whole blocks of pixels
// at once; every step is exact in the wrapping arithmetic the recurrence
// uses, so they store the recurrence's bytes, not approximations of them.
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define FX_X86_KERNELS 1
#else
#define FX_X86_KERNELS 0
#endif

// True when the kernels may use AVX2: the CPU and OS support it. Tests clear
// it to run the SSE2 forms.
extern bool fx_use_avx2;

// XOR plane span: for each of n pixels, first u += du and v += dv, then the
// pixel is ((u ^ v) >> 8) & 0xB1.
void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v,
                        uint32_t du, uint32_t dv);
// The same span in the fastest form this machine runs.
void xor_span(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
              uint32_t dv);
// `count` XOR plane spans of n pixels, `stride` bytes apart, span g starting
// from u + g * du_row and v + g * dv_row.
void xor_rows_reference(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                        uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                        uint32_t du_row, uint32_t dv_row);
// The same spans in the fastest form this machine runs; quickest when du_row
// and dv_row are multiples of 256, as 256 rows of the plane apart are.
void xor_rows(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
              uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row, uint32_t dv_row);

// Sphere shade span: for each of n pixels, first acc += inc and inc -= m, then
// the pixel is bits 16..23 of acc (the low byte of acc >> 16).
void shade_span_reference(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                          uint32_t m);
// The same span in the fastest form this machine runs.
void shade_span(uint8_t* dest, int n, uint32_t acc, uint32_t inc, uint32_t m);
// Two shade spans of n pixels with the same inc and m, from acc_a at dest_a
// and from acc_b at dest_b: the ball's rows k and -k.
void shade_span_pair_reference(uint8_t* dest_a, uint8_t* dest_b, int n,
                               uint32_t acc_a, uint32_t acc_b, uint32_t inc,
                               uint32_t m);
// The same pair in the fastest form this machine runs.
void shade_span_pair(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                     uint32_t acc_b, uint32_t inc, uint32_t m);

#if FX_X86_KERNELS
// The SSE2 forms (every x86-64 has them).
void xor_rows_sse2(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
                   uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row,
                   uint32_t dv_row);
void shade_span_sse2(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                     uint32_t m);
void shade_span_pair_sse2(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                          uint32_t acc_b, uint32_t inc, uint32_t m);
// The AVX2 forms; call only when the CPU has AVX2.
void xor_rows_avx2(uint8_t* dest, std::ptrdiff_t stride, int count, int n, uint32_t u,
                   uint32_t v, uint32_t du, uint32_t dv, uint32_t du_row,
                   uint32_t dv_row);
void shade_span_avx2(uint8_t* dest, int n, uint32_t acc, uint32_t inc,
                     uint32_t m);
void shade_span_pair_avx2(uint8_t* dest_a, uint8_t* dest_b, int n, uint32_t acc_a,
                          uint32_t acc_b, uint32_t inc, uint32_t m);
#endif
