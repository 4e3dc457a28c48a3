// The XOR plane's span kernel in its plain form: the recurrence, the
// reference every other form must equal.
#include "fx/spans.h"

void xor_span_reference(uint8_t* dest, int n, uint32_t u, uint32_t v, uint32_t du,
                        uint32_t dv) {
  for (int i = 0; i < n; ++i) {
    u += du;
    v += dv;
    dest[i] = static_cast<uint8_t>(((u ^ v) >> 8) & XOR_MASK);
  }
}

void xor_rows_reference(uint8_t* dest, std::ptrdiff_t stride, int count, int n,
                        const XorWalk& walk) {
  uint32_t u = walk.u;
  uint32_t v = walk.v;
  for (int g = 0; g < count; ++g, u += walk.du_row, v += walk.dv_row)
    xor_span_reference(dest + g * stride, n, u, v, walk.du, walk.dv);
}
