// Runs a test body once for every span kernel form this machine can execute,
// so the block forms are each held to the plain recurrences.
#pragma once

#include "fx/spans.h"

// Calls body(name) with the fast kernels in each form this machine runs, the
// plain one included, restoring the kernel choice afterwards.
template <typename Body>
void for_each_kernel_form(Body body) {
  const SpanForm saved = span_form();
  for (const SpanFormInfo& form : span_forms)
    if (use_span_form(form.form)) body(form.name);
  use_span_form(saved);
}
