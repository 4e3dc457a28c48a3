// Which form the span kernels run in: chosen once from the CPU, changed only
// by tests and benchmarks that compare the forms.
//
// The 16-pixel form is portable code and runs everywhere; it is the default
// where the baseline instruction set has a vector unit to run it in.
#include "fx/spans.h"
#include "fx/spans_avx2.h"

namespace {

#if DEMO_PLAIN_SPANS

constexpr bool block32_runs = false;
SpanForm current_form = SpanForm::plain;

#else

bool cpu_has_avx2() {
#if FX_BLOCK32_FORM
  // This runs from a static initialiser, possibly before the compiler's own
  // CPU probe: probe first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const bool block32_runs = cpu_has_avx2();

SpanForm fastest_form() {
  if (block32_runs) return SpanForm::block32;
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
  return SpanForm::block16;
#else
  return SpanForm::plain;
#endif
}

SpanForm current_form = fastest_form();

#endif

}  // namespace

#if !DEMO_PLAIN_SPANS
SpanForm span_form() { return current_form; }
#endif

bool span_form_runs(SpanForm form) {
  switch (form) {
    case SpanForm::plain:
      return true;
    case SpanForm::block16:
      return !DEMO_PLAIN_SPANS;
    case SpanForm::block32:
      return block32_runs;
  }
  return false;
}

bool use_span_form(SpanForm form) {
  if (!span_form_runs(form)) return false;
  current_form = form;
  return true;
}
