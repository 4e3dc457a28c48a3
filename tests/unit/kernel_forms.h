// Runs a test body once for every span kernel form this machine can execute,
// so the vector paths are each held to the plain recurrences.
#pragma once

#include "fx/spans.h"

// Calls body("sse2"), then body("avx2") where the CPU has it (or body("plain")
// off x86), restoring the kernel choice afterwards.
template <typename Body>
void for_each_kernel_form(Body body) {
  const bool saved = fx_use_avx2;
#if FX_X86_KERNELS
  fx_use_avx2 = false;
  body("sse2");
  if (__builtin_cpu_supports("avx2")) {
    fx_use_avx2 = true;
    body("avx2");
  }
#else
  body("plain");
#endif
  fx_use_avx2 = saved;
}
