// Every message behind the program's prefix, its arguments as printf takes
// them, floating-point ones too (the capture's progress and summary lines
// carry them).
#include <gtest/gtest.h>

#include <cstdio>

#include "base/log.h"

namespace {

TEST(Log, MessagesCarryThePrefixAndEveryKindOfArgument) {
  testing::internal::CaptureStderr();
  set_log_prefix("test: ");
  demo_log("%d of %lld frames, %s, %.0f frames/s, %.1f s, %g\n", 7, 90LL, "words", 281.4, 0.25, 1e-3);
  std::fflush(stderr);
  set_log_prefix("8k624: ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "test: 7 of 90 frames, words, 281 frames/s, 0.2 s, 0.001\n");
}

}  // namespace
