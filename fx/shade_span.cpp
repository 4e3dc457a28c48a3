// The sphere's shade kernel in its plain form: the recurrence, the reference
// every other form must equal.
#include "fx/spans.h"

// Unsigned arithmetic wraps where the signed recurrence would overflow; bits
// 16..23 of acc are the same either way, and so is the low byte of an
// arithmetic or a logical shift by 16.
void shade_span_reference(uint8_t* dest, int n, const ShadeRow& row) {
  uint32_t acc = row.acc;
  uint32_t inc = row.inc;
  for (int i = 0; i < n; ++i) {
    acc += inc;
    inc -= row.m;
    dest[i] = static_cast<uint8_t>(acc >> 16);
  }
}

void shade_span_pair_reference(uint8_t* dest, uint8_t* mate_dest, int n,
                               const ShadeRow& row, uint32_t mate_acc) {
  shade_span_reference(dest, n, row);
  shade_span_reference(mate_dest, n, {mate_acc, row.inc, row.m});
}
