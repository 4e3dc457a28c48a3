// The table of the span kernels' forms and the choice among them, made once
// from the CPU and changed only by tests and benchmarks that compare the forms.
//
// The 16-pixel form is the block templates built here for the baseline; it
// runs everywhere and is preferred where the baseline instruction set has a
// vector unit to run it in. The 32-pixel form is built in fx/spans_avx2.cpp.
// A build for size (DEMO_PLAIN_SPANS) has the plain form alone and no CPU
// probe, and everything here is constant there.
#include "fx/spans.h"

#include "fx/shade_blocks.h"
#include "fx/spans_avx2.h"
#include "fx/vectors.h"
#include "fx/xor_blocks.h"

namespace {

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
constexpr bool BASELINE_HAS_VECTORS = true;
#else
constexpr bool BASELINE_HAS_VECTORS = false;
#endif

[[maybe_unused]] constexpr SpanKernels NO_KERNELS{nullptr, nullptr, nullptr};

#if DEMO_PLAIN_SPANS
constexpr SpanKernels BLOCK16_KERNELS = NO_KERNELS;
#else
constexpr SpanKernels BLOCK16_KERNELS{xor_rows_blocks<16>, shade_span_blocks<16>,
                                      shade_span_pair_blocks<16>};
#endif

#if FX_BLOCK32_FORM && !DEMO_PLAIN_SPANS
constexpr SpanKernels BLOCK32_KERNELS{xor_rows_block32, shade_span_block32,
                                      shade_span_pair_block32};
#else
constexpr SpanKernels BLOCK32_KERNELS = NO_KERNELS;
#endif

}  // namespace

constexpr std::array<SpanFormInfo, 3> span_forms{{
    {SpanForm::plain, "plain", "plain",
     {xor_rows_reference, shade_span_reference, shade_span_pair_reference}, false, true},
    {SpanForm::block16, "block16", "16-pixel blocks", BLOCK16_KERNELS, false,
     BASELINE_HAS_VECTORS},
    {SpanForm::block32, "block32", "32-pixel blocks", BLOCK32_KERNELS, true, true},
}};

namespace {

const SpanFormInfo& row_of(SpanForm form) { return span_forms[static_cast<std::size_t>(form)]; }

#if DEMO_PLAIN_SPANS

constexpr bool avx2_runs = false;
constexpr const SpanFormInfo& start_row = span_forms.front();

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

const bool avx2_runs = cpu_has_avx2();

#endif

bool row_runs(const SpanFormInfo& row) {
  return row.kernels.xor_rows && row.kernels.shade_span && row.kernels.shade_span_pair &&
         (!row.needs_avx2 || avx2_runs);
}

#if !DEMO_PLAIN_SPANS

// The last preferred row that runs; the plain row always does.
const SpanFormInfo& fastest_row() {
  for (auto row = span_forms.rbegin(); row != span_forms.rend(); ++row)
    if (row->preferred && row_runs(*row)) return *row;
  return span_forms.front();
}

const SpanFormInfo& start_row = fastest_row();

#endif

SpanForm current_form = start_row.form;

}  // namespace

SpanKernels span_kernels = start_row.kernels;

SpanForm span_form() { return current_form; }

bool span_form_runs(SpanForm form) { return row_runs(row_of(form)); }

bool use_span_form(SpanForm form) {
  const SpanFormInfo& row = row_of(form);
  if (!row_runs(row)) return false;
  current_form = form;
  span_kernels = row.kernels;
  return true;
}
