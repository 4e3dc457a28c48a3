// Which vector units the span kernels may use, decided once from the CPU.
//
// A plain flag rather than a dispatch table: tests clear it to run the SSE2
// forms on a machine that has AVX2.
#include "fx/spans.h"

namespace {

bool cpu_has_avx2() {
#if FX_X86_KERNELS
  // This runs from a static initialiser, possibly before the compiler's own
  // CPU probe: probe first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool fx_use_avx2 = cpu_has_avx2();
