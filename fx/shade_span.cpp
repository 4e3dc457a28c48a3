// The sphere's shade kernel: the plain recurrence, the reference every other
// form must equal, and the entries that run the form chosen for this machine.
#include "fx/shade_span.h"

#include "fx/spans_avx2.h"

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

void shade_span(uint8_t* dest, int n, const ShadeRow& row) {
  switch (span_form()) {
    case SpanForm::plain:
      shade_span_reference(dest, n, row);
      break;
    case SpanForm::block16:
      shade_span_blocks<16>(dest, n, row);
      break;
    case SpanForm::block32:
      shade_span_block32(dest, n, row);
      break;
  }
}

void shade_span_pair(uint8_t* dest, uint8_t* mate_dest, int n, const ShadeRow& row,
                     uint32_t mate_acc) {
  switch (span_form()) {
    case SpanForm::plain:
      shade_span_pair_reference(dest, mate_dest, n, row, mate_acc);
      break;
    case SpanForm::block16:
      shade_span_pair_blocks<16>(dest, mate_dest, n, row, mate_acc);
      break;
    case SpanForm::block32:
      shade_span_pair_block32(dest, mate_dest, n, row, mate_acc);
      break;
  }
}
