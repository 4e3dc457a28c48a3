// The XOR plane: its per-frame values, the drawn frame against the closed form
// of the texture, and the block span kernels against the plain recurrence.
#include "fx/xor_plane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "fx/spans.h"
#include "gfx/screen.h"
#include "kernel_forms.h"
#include "test_screen.h"

namespace {

struct Mode {
  int w, h;
};
constexpr std::array<Mode, 3> MODES{{{320, 200}, {640, 480}, {1280, 720}}};
constexpr uint8_t FILL = 0x5A;        // never a plane colour
constexpr uint8_t PLANE_MASK = 0xB1;  // the bits of u ^ v that make a colour

// The per-frame steps as the texture's definition gives them.
int32_t expected_zoom(int centis, int w) {
  const int phase = (centis >> 1) % 96;
  return (std::abs(phase - 48) * 4096 + 40960) / w;
}

// The pixel that the closed form gives at (x, y), in 64-bit arithmetic.
uint8_t closed_form_pixel(int x, int y, int64_t a, int64_t b) {
  const int64_t big_x = x + 1 - (screen_w >> 1);
  const int64_t big_y = y - (screen_h >> 1);
  const int64_t u = a * big_y + b * big_x;
  const int64_t v = a * big_x - b * big_y;
  return static_cast<uint8_t>(((u ^ v) >> 8) & PLANE_MASK);
}

TEST(XorPlaneFrame, ZoomFollowsTheTriangleWave) {
  struct Case {
    int centis, w, zoom;
  };
  const Case cases[] = {
      {0, 640, 371},  {1, 640, 371},   {96, 640, 64},  {97, 640, 64},
      {190, 640, 364}, {191, 640, 364}, {192, 640, 371}, {0, 320, 742},
      {96, 320, 128}, {0, 1280, 185},  {96, 1280, 32},
  };
  for (const Case& c : cases) {
    screen_w = c.w;
    screen_h = c.w * 3 / 4;
    EXPECT_EQ(xor_plane_frame(c.centis).zoom, c.zoom) << c.centis << " at " << c.w;
  }
}

TEST(XorPlaneFrame, StartsUnrotatedAboutThePivot) {
  screen_w = 640;
  screen_h = 480;
  const XorPlaneFrame frame = xor_plane_frame(0);
  EXPECT_EQ(frame.dv, 371);
  EXPECT_EQ(frame.du, 0);
  EXPECT_EQ(frame.u_start, static_cast<uint32_t>(-371 * 240));
  EXPECT_EQ(frame.v_start, static_cast<uint32_t>(-371 * 320));
}

TEST(XorPlaneFrame, StepsTruncateTowardZero) {
  screen_w = 640;
  screen_h = 480;
  int small_negative_cos = 0;
  int small_negative_sin = 0;
  for (int centis = 0; centis < 20000; ++centis) {
    const XorPlaneFrame frame = xor_plane_frame(centis);
    const double angle = centis * 0.03;
    const double cos_product = std::cos(angle) * frame.zoom;
    const double sin_product = std::sin(angle) * frame.zoom;
    if (cos_product < 0 && cos_product > -1) {
      ++small_negative_cos;
      EXPECT_EQ(frame.dv, 0) << centis;
    }
    if (sin_product < 0 && sin_product > -1) {
      ++small_negative_sin;
      EXPECT_EQ(frame.du, 0) << centis;
    }
    EXPECT_EQ(frame.dv, static_cast<int32_t>(std::trunc(cos_product))) << centis;
    EXPECT_EQ(frame.du, static_cast<int32_t>(std::trunc(sin_product))) << centis;
  }
  EXPECT_GT(small_negative_cos, 0);
  EXPECT_GT(small_negative_sin, 0);
}

TEST(XorPlane, DrawnFrameMatchesClosedFormInEveryMode) {
  const int times[] = {0, 1, 37, 96, 191, 250, 1001, 4321, 9215};
  for (const Mode mode : MODES) {
    TestScreen test(mode.w, mode.h, FILL);
    for (const int centis : times) {
      const double angle = centis * 0.03;
      const int32_t zoom = expected_zoom(centis, mode.w);
      const auto a = static_cast<int32_t>(std::trunc(std::cos(angle) * zoom));
      const auto b = static_cast<int32_t>(std::trunc(std::sin(angle) * zoom));
      draw_xor_plane(centis);
      int wrong = 0;
      for (int y = 0; y < mode.h; ++y)
        for (int x = 0; x < mode.w; ++x)
          wrong += test.at(x, y) != closed_form_pixel(x, y, a, b);
      EXPECT_EQ(wrong, 0) << mode.w << "x" << mode.h << " at " << centis;
      EXPECT_TRUE(test.padding_untouched()) << mode.w << " at " << centis;
    }
  }
}

TEST(XorPlane, ShowsExactlyTheSixteenIndices) {
  const std::set<int> allowed{0,   1,   16,  17,  32,  33,  48,  49,
                              128, 129, 144, 145, 160, 161, 176, 177};
  for (const Mode mode : MODES) {
    TestScreen test(mode.w, mode.h, FILL);
    for (const int centis : {0, 500, 2345}) {
      draw_xor_plane(centis);
      std::set<int> seen;
      for (int y = 0; y < mode.h; ++y)
        for (int x = 0; x < mode.w; ++x) seen.insert(test.at(x, y));
      EXPECT_EQ(seen, allowed) << mode.w << " at " << centis;
    }
  }
}

// Byte for byte over a whole show's worth of frames, in the three modes and
// in sizes whose rows end in partial blocks.
TEST(XorPlane, FastFrameEqualsReferenceFrame) {
  const Mode sizes[] = {MODES[0], MODES[1], MODES[2], {333, 7}, {47, 5},
                        {17, 3},  {15, 2},  {1, 1},   {77, 600}};
  for_each_kernel_form([&](const char* form) {
    for (const Mode size : sizes) {
      TestScreen fast(size.w, size.h, FILL);
      TestScreen reference(size.w, size.h, FILL);
      for (int centis = 0; centis < 9216; centis += 37) {
        screen = fast.picture;
        draw_xor_plane(centis);
        screen = reference.picture;
        draw_xor_plane_reference(centis);
        ASSERT_EQ(fast.bytes, reference.bytes)
            << form << " " << size.w << "x" << size.h << " at " << centis;
      }
      EXPECT_TRUE(fast.padding_untouched()) << form << " " << size.w;
    }
  });
}

// Every span length up to a few blocks and lengths around the 256-pixel
// chunks, from random and extreme start values, with guard bytes on both
// sides of the span.
TEST(XorSpan, EveryFormEqualsTheRecurrence) {
  std::vector<int> lengths;
  for (int n = 0; n <= 100; ++n) lengths.push_back(n);
  for (const int n : {255, 256, 257, 270, 287, 288, 289, 511, 512, 513, 544, 640,
                      703, 1279, 1280, 1281, 1333, 2600})
    lengths.push_back(n);
  std::mt19937 random(624);
  const uint32_t extremes[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  constexpr int GUARD = 40;
  for_each_kernel_form([&](const char* form) {
    for (const int n : lengths) {
      for (int trial = 0; trial < 30; ++trial) {
        auto pick = [&] {
          return trial < 9 ? extremes[(trial + random()) % 9]
                           : static_cast<uint32_t>(random());
        };
        const uint32_t u = pick(), v = pick(), du = pick(), dv = pick();
        std::vector<uint8_t> want(n + 2 * GUARD, FILL), got(n + 2 * GUARD, FILL);
        xor_span_reference(want.data() + GUARD, n, u, v, du, dv);
        xor_rows(got.data() + GUARD, 0, 1, n, {u, v, du, dv, 0, 0});
        ASSERT_EQ(got, want) << form << " n=" << n << " u=" << u << " v=" << v
                             << " du=" << du << " dv=" << dv;
      }
    }
  });
}

// Several rows at once, with row steps that are whole multiples of 256 and
// ones that are not, against one plain span per row.
TEST(XorSpan, RowsEqualOneRecurrenceEach) {
  std::mt19937 random(256);
  constexpr int GUARD = 40;
  for_each_kernel_form([&](const char* form) {
    for (const int count : {1, 2, 3, 5}) {
      for (const int n : {0, 5, 32, 250, 256, 300, 640, 1280, 1299}) {
        for (const bool whole_bytes : {true, false}) {
          const auto u = static_cast<uint32_t>(random());
          const auto v = static_cast<uint32_t>(random());
          const auto du = static_cast<uint32_t>(random() % 800) - 400;
          const auto dv = static_cast<uint32_t>(random() % 800) - 400;
          auto du_row = static_cast<uint32_t>(random());
          auto dv_row = static_cast<uint32_t>(random());
          if (whole_bytes) {
            du_row &= ~0xFFu;
            dv_row &= ~0xFFu;
          }
          const int stride = n + 2 * GUARD;
          std::vector<uint8_t> want(static_cast<std::size_t>(stride * count), FILL);
          std::vector<uint8_t> got = want;
          const XorWalk walk{u, v, du, dv, du_row, dv_row};
          xor_rows_reference(want.data() + GUARD, stride, count, n, walk);
          xor_rows(got.data() + GUARD, stride, count, n, walk);
          ASSERT_EQ(got, want) << form << " count=" << count << " n=" << n
                               << (whole_bytes ? " whole bytes" : "");
        }
      }
    }
  });
}

// The forms as a table: row i is form i, the start form is the fastest
// preferred row that runs, and choosing a form hands the drawers its row's
// entries, or changes nothing when the machine does not run it.
TEST(SpanForms, ChosenOnceFromTheirTable) {
  for (std::size_t i = 0; i < span_forms.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(span_forms[i].form), i);
  EXPECT_TRUE(span_form_runs(SpanForm::plain));
  EXPECT_TRUE(span_form_runs(SpanForm::block16));
  SpanForm fastest = SpanForm::plain;
  for (const SpanFormInfo& row : span_forms)
    if (row.preferred && span_form_runs(row.form)) fastest = row.form;
  EXPECT_EQ(span_form(), fastest);

  const SpanForm saved = span_form();
  for (const SpanFormInfo& row : span_forms) {
    SCOPED_TRACE(row.key);
    if (!span_form_runs(row.form)) {
      const SpanKernels before = span_kernels;
      EXPECT_FALSE(use_span_form(row.form));
      EXPECT_EQ(span_form(), saved);
      EXPECT_EQ(span_kernels.xor_rows, before.xor_rows);
      continue;
    }
    ASSERT_TRUE(use_span_form(row.form));
    EXPECT_EQ(span_form(), row.form);
    EXPECT_EQ(span_kernels.xor_rows, row.kernels.xor_rows);
    EXPECT_EQ(span_kernels.shade_span, row.kernels.shade_span);
    EXPECT_EQ(span_kernels.shade_span_pair, row.kernels.shade_span_pair);
    use_span_form(saved);
  }
}

}  // namespace
