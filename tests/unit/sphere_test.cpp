// The shaded sphere: the size table, where the ball lands, its shading, the
// pulse, the light vector's roundings, a literal transcription of the whole
// effect against the real drawer, and the block shade kernels against the
// plain recurrence.
#include "fx/sphere.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fx/spans.h"
#include "gfx/screen.h"
#include "kernel_forms.h"
#include "test_screen.h"

// Lets a test make every allocation fail: this program's malloc and calloc
// stand in for the C library's and forward to them. Under a sanitizer, which puts its own
// allocator in place, nothing is replaced; the test that needs it then skips.
namespace {
bool allocations_fail = false;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REPLACE_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REPLACE_MALLOC 0
#endif
#endif
#ifndef REPLACE_MALLOC
#define REPLACE_MALLOC 1
#endif

#if REPLACE_MALLOC
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* malloc(std::size_t size) {
  return allocations_fail ? nullptr : __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  return allocations_fail ? nullptr : __libc_calloc(count, size);
}
#endif

namespace {

struct Mode {
  int w, h;
};
constexpr std::array<Mode, 3> MODES{{{320, 200}, {640, 480}, {1280, 720}}};
constexpr int PAD = TEST_SCREEN_PAD;  // bytes past screen_w in every row
constexpr uint8_t FILL = 0x33;        // preset bytes that a drawer overwrites

void use_mode(Mode mode) {
  screen_w = mode.w;
  screen_h = mode.h;
  ASSERT_TRUE(build_sphere_table());
}

// Which bytes a drawing writes, padding included: drawn over two different
// fills, a written byte differs from at least one of them.
template <typename Draw>
std::vector<bool> written_bytes(Mode mode, Draw draw) {
  TestScreen zeros(mode.w, mode.h, 0x00);
  draw();
  TestScreen ones(mode.w, mode.h, 0xFF);
  draw();
  std::vector<bool> written(zeros.bytes.size());
  for (std::size_t i = 0; i < written.size(); ++i)
    written[i] = zeros.bytes[i] != 0x00 || ones.bytes[i] != 0xFF;
  return written;
}

// The light vector as written down, for the transcription of the effect:
// single precision where it says so.
LightVector literal_light_vector(float a, float b, float c, float length) {
  const float t1 = static_cast<float>(length * std::cos(static_cast<double>(a)));
  const float t2 = static_cast<float>(length * std::sin(static_cast<double>(a)));
  const float t3 = static_cast<float>(t1 * std::sin(static_cast<double>(b)));
  const auto x = static_cast<int32_t>(t1 * std::cos(static_cast<double>(b)));
  const auto y = static_cast<int32_t>(t2 * std::cos(static_cast<double>(c)) -
                                      t3 * std::sin(static_cast<double>(c)));
  const auto z = static_cast<int32_t>(t3 * std::cos(static_cast<double>(c)) +
                                      t2 * std::sin(static_cast<double>(c)));
  return {x, y, z};
}

// The effect as written down, step by step, in 32-bit signed arithmetic.
void literal_sphere_effect(int centis, bool pulse) {
  int q = 47;
  if (pulse) {
    q = std::abs(centis % 96 - 48);
    if (q > 47) q = 47;
  }
  const SphereEntry& ball = sphere_table[q];
  const int32_t r = ball.radius;
  const float length = static_cast<float>(32000 / r);
  const float a = static_cast<float>(centis * 0.038);
  const float b = static_cast<float>(centis * 0.023);
  const float c = static_cast<float>(centis * 0.011);
  LightVector light = literal_light_vector(a, b, c, length);
  const int32_t lx = light.x, ly = light.y;
  int32_t lz = light.z;
  lz = 2 * lz;
  const int32_t cx = screen_w >> 1;
  const int32_t cy = screen_h >> 1;
  uint8_t* pixels = screen.pixels;
  for (int32_t j = 0; j <= 2 * r - 3; ++j) {
    const int32_t y = cy - r + j;
    const int32_t k = j + 1 - r;
    const int32_t h = ball.half_width[j];
    if (h == 0) continue;
    const int32_t m = (lz * 256) / h;
    int32_t acc = (k * ly - lx * h) * 256;
    int32_t inc = (lz + lx) * 256;
    for (int32_t i = 0; i < 2 * h; ++i) {
      acc = acc + inc;
      inc = inc - m;
      pixels[y * screen.pitch + cx - h + i] = static_cast<uint8_t>(acc >> 16);
    }
  }
}

TEST(SphereTable, RadiiInEveryMode) {
  struct Case {
    Mode mode;
    std::array<int32_t, 8> radii;  // at q = 0, 1, 2, 11, 23, 35, 46, 47
  };
  const Case cases[] = {
      {{320, 200}, {7, 9, 11, 28, 51, 75, 96, 98}},
      {{640, 480}, {18, 23, 27, 69, 124, 180, 230, 235}},
      {{1280, 720}, {27, 34, 41, 103, 186, 270, 346, 353}},
  };
  const int sizes[] = {0, 1, 2, 11, 23, 35, 46, 47};
  for (const Case& c : cases) {
    use_mode(c.mode);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(sphere_table[sizes[i]].radius, c.radii[i]) << c.mode.w << " q=" << sizes[i];
    for (int q = 1; q < SPHERE_SIZES; ++q)
      EXPECT_GT(sphere_table[q].radius, sphere_table[q - 1].radius) << c.mode.w;
  }
}

TEST(SphereTable, HalfWidthsOfRadius18) {
  use_mode({640, 480});
  const std::vector<int32_t> expected{5,  8,  9,  11, 12, 13, 14, 14, 15, 16, 16, 16,
                                      17, 17, 17, 17, 17, 18, 17, 17, 17, 17, 17, 16,
                                      16, 16, 15, 14, 14, 13, 12, 11, 9,  8};
  ASSERT_EQ(sphere_table[0].radius, 18);
  const std::vector<int32_t> got(sphere_table[0].half_width.begin(),
                                 sphere_table[0].half_width.end());
  EXPECT_EQ(got, expected);
}

TEST(SphereTable, HoldsTwoRowsFewerThanTwiceEachRadius) {
  const std::pair<Mode, std::size_t> cases[] = {
      {{320, 200}, 4938}, {{640, 480}, 12044}, {{1280, 720}, 18138}};
  for (const auto& [mode, total] : cases) {
    use_mode(mode);
    std::size_t sum = 0;
    for (const SphereEntry& entry : sphere_table) {
      EXPECT_EQ(entry.half_width.size(), static_cast<std::size_t>(2 * entry.radius - 2));
      sum += entry.half_width.size();
    }
    EXPECT_EQ(sum, total) << mode.w;
  }
}

TEST(SphereTable, OutOfMemoryLeavesItEmpty) {
  screen_w = 640;
  screen_h = 480;
  allocations_fail = true;
  void* volatile probe = std::malloc(16);
  const bool injected = probe == nullptr;
  std::free(probe);
  const bool built = injected && build_sphere_table();
  allocations_fail = false;
  if (!injected) GTEST_SKIP() << "another allocator is in place";
  EXPECT_FALSE(built);
  for (const SphereEntry& entry : sphere_table) EXPECT_TRUE(entry.half_width.empty());
  const std::vector<bool> written =
      written_bytes({640, 480}, [] { draw_sphere_effect(0, false); });
  EXPECT_EQ(std::count(written.begin(), written.end(), true), 0);
  EXPECT_TRUE(build_sphere_table());
}

TEST(SphereBall, LargestBallsLandWhereExpected) {
  struct Case {
    Mode mode;
    int top, bottom, left, right;
  };
  const Case cases[] = {{{640, 480}, 5, 472, 85, 554}, {{320, 200}, 2, 195, 62, 257}};
  for (const Case& c : cases) {
    use_mode(c.mode);
    const std::vector<bool> written =
        written_bytes(c.mode, [] { draw_sphere({50, -30, 60}, 47); });
    const int pitch = c.mode.w + PAD;
    int top = c.mode.h, bottom = -1, left = pitch, right = -1;
    for (int y = 0; y < c.mode.h; ++y)
      for (int x = 0; x < pitch; ++x)
        if (written[1 + static_cast<std::size_t>(y * pitch + x)]) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_EQ(top, c.top) << c.mode.w;
    EXPECT_EQ(bottom, c.bottom) << c.mode.w;
    EXPECT_EQ(left, c.left) << c.mode.w;
    EXPECT_EQ(right, c.right) << c.mode.w;
  }
}

// Every size in every mode writes exactly its rows' spans, and its last row
// is the one for k = radius - 2.
TEST(SphereBall, WritesExactlyTheSpanOfEachRow) {
  for (const Mode mode : MODES) {
    use_mode(mode);
    const int pitch = mode.w + PAD;
    const int cx = mode.w >> 1, cy = mode.h >> 1;
    for (int q = 0; q < SPHERE_SIZES; ++q) {
      const SphereEntry& ball = sphere_table[q];
      const std::vector<bool> written =
          written_bytes(mode, [q] { draw_sphere({-70, 40, 90}, q); });
      int wrong = 0;
      for (int y = 0; y < mode.h; ++y) {
        const int j = y - (cy - ball.radius);
        const bool in_ball = j >= 0 && j <= 2 * ball.radius - 3;
        const int h = in_ball ? ball.half_width[j] : 0;
        for (int x = 0; x < pitch; ++x) {
          const bool in_span = x >= cx - h && x < cx + h;
          wrong += written[1 + static_cast<std::size_t>(y * pitch + x)] != in_span;
        }
      }
      EXPECT_EQ(wrong, 0) << mode.w << " q=" << q;
      const int last_y = cy + ball.radius - 3;
      EXPECT_TRUE(written[1 + static_cast<std::size_t>(last_y * pitch + cx)]);
      EXPECT_FALSE(written[1 + static_cast<std::size_t>((last_y + 1) * pitch + cx)]);
    }
  }
}

TEST(SphereEffect, UnturnedLightShadesLeftWarmAndRightCold) {
  use_mode({640, 480});
  EXPECT_EQ(make_light_vector(0, 0, 0, 136).x, 136);
  TestScreen test(640, 480);
  draw_sphere_effect(0, false);
  const SphereEntry& ball = sphere_table[47];
  ASSERT_EQ(ball.radius, 235);
  int wrong = 0;
  for (int j = 0; j < 2 * ball.radius - 2; ++j) {
    const int h = ball.half_width[j];
    for (int i = 0; i < 2 * h; ++i) {
      const int x = i + 1 - h;
      const int shade = static_cast<int>(std::floor(136.0 * x / 256));
      wrong += test.at(320 - h + i, 5 + j) != static_cast<uint8_t>(shade);
    }
  }
  EXPECT_EQ(wrong, 0);
  // The middle row, k = 0, spans columns 85..554.
  EXPECT_EQ(static_cast<int8_t>(test.at(554, 239)), 124);
  EXPECT_EQ(static_cast<int8_t>(test.at(85, 239)), -125);
}

TEST(SphereEffect, PulseSizes) {
  const Mode mode{640, 480};
  use_mode(mode);
  struct Case {
    int centis;
    bool pulse;
    int q;
  };
  const Case cases[] = {{0, true, 47},   {1, true, 47},    {48, true, 0},
                        {95, true, 47},  {96, true, 47},   {144, true, 0},
                        {47, true, 1},   {49, true, 1},    {60, true, 12},
                        {48, false, 47}, {5000, false, 47}};
  const int pitch = mode.w + PAD;
  for (const Case& c : cases) {
    const std::vector<bool> written =
        written_bytes(mode, [&] { draw_sphere_effect(c.centis, c.pulse); });
    const int r = sphere_table[c.q].radius;
    const int cx = mode.w >> 1, top = (mode.h >> 1) - r;
    EXPECT_TRUE(written[1 + static_cast<std::size_t>(top * pitch + cx)]) << c.centis;
    EXPECT_FALSE(written[1 + static_cast<std::size_t>((top - 1) * pitch + cx)]) << c.centis;
  }
}

TEST(SphereEffect, LightLengthIsTruncatedBeforeItTurns) {
  // q = 0 at 640 x 480: r = 18, length 32000 / 18 = 1777 rather than 1777.8.
  EXPECT_EQ(make_light_vector(0, 0, 0, 32000 / 18).x, 1777);
  const LightVector quarter = make_light_vector(static_cast<float>(M_PI / 2), 0, 0, 136);
  EXPECT_EQ(quarter.x, 0);
  EXPECT_EQ(quarter.y, 136);
  EXPECT_EQ(quarter.z, 0);
}

// Vectors of the show (lengths of its balls, angles of its frames) that each
// come out one unit different if a product the turn rounds to single precision
// keeps double precision instead, or if the turns are taken in single
// precision.
TEST(SphereEffect, LightVectorRoundsAtEachStep) {
  struct Case {
    int centis;
    int length;
    LightVector want;
    const char* decided_by;
  };
  const Case cases[] = {
      {6951, 182, {-165, -31, 67}, "length * cos a rounded"},
      {6167, 1142, {298, 459, -1001}, "length * cos a rounded"},
      {5432, 640, {286, 496, 285}, "length * sin a rounded"},
      {6848, 90, {-70, 43, -35}, "length * sin a rounded"},
      {1963, 492, {134, 205, -426}, "(length * cos a) * sin b rounded"},
      {6556, 1000, {-587, 800, -118}, "all three rounded"},
      {8422, 217, {95, -171, 91}, "turns in double precision"},
      {6758, 410, {-21, -391, 119}, "turns in double precision"},
  };
  for (const Case& test : cases) {
    const auto a = static_cast<float>(test.centis * 0.038);
    const auto b = static_cast<float>(test.centis * 0.023);
    const auto c = static_cast<float>(test.centis * 0.011);
    const LightVector got = make_light_vector(a, b, c, static_cast<float>(test.length));
    const auto where = [&] {
      return std::to_string(test.centis) + " " + std::to_string(test.length) + ": " +
             test.decided_by;
    };
    EXPECT_EQ(got.x, test.want.x) << where();
    EXPECT_EQ(got.y, test.want.y) << where();
    EXPECT_EQ(got.z, test.want.z) << where();
  }
}

// Byte for byte over many frames of both sizes of show, with and without
// the pulse, in every mode and kernel form.
TEST(SphereEffect, DrawerEqualsLiteralTranscription) {
  for_each_kernel_form([](const char* form) {
    for (const Mode mode : MODES) {
      use_mode(mode);
      TestScreen reference(mode.w, mode.h, FILL);
      TestScreen fast(mode.w, mode.h, FILL);
      for (int centis = 0; centis < 9216; centis += 23) {
        const bool pulse = (centis / 23) % 3 != 0;
        screen = reference.picture;
        literal_sphere_effect(centis, pulse);
        screen = fast.picture;
        draw_sphere_effect(centis, pulse);
        ASSERT_EQ(fast.bytes, reference.bytes)
            << form << " " << mode.w << " at " << centis << (pulse ? " pulsing" : "");
      }
    }
  });
}

TEST(SphereBall, FastDrawerEqualsReferenceForStrongLights) {
  const Mode mode{640, 480};
  use_mode(mode);
  const LightVector lights[] = {{4000, -4000, 9000}, {-9000, 9000, -9000}, {0, 0, 16000}};
  for_each_kernel_form([&](const char* form) {
    for (const LightVector light : lights) {
      for (int q = 0; q < SPHERE_SIZES; ++q) {
        TestScreen reference(mode.w, mode.h, FILL);
        draw_sphere_reference(light, q);
        TestScreen fast(mode.w, mode.h, FILL);
        draw_sphere(light, q);
        ASSERT_EQ(fast.bytes, reference.bytes) << form << " q=" << q;
      }
    }
  });
}

// Tiny screens give balls wider than the screen, and callers may pass sizes
// outside the table or absurd lights: the drawer clips or draws nothing.
TEST(SphereBall, BadInputWritesNothingOutsideTheScreen) {
  const Mode tiny[] = {{1, 1}, {2, 2}, {3, 1}, {5, 40}, {51, 51}};
  for (const Mode mode : tiny) {
    use_mode(mode);
    const std::vector<bool> written = written_bytes(mode, [] {
      for (int q = -1; q <= SPHERE_SIZES; ++q) draw_sphere({300, 200, 100}, q);
      draw_sphere_effect(48, true);
      draw_sphere(make_light_vector(1, 2, 3, 1e30f), 10);
      draw_sphere(make_light_vector(1, 2, 3, NAN), 10);
    });
    const int pitch = mode.w + PAD;
    int outside = written[0];
    for (int y = 0; y < mode.h; ++y)
      for (int x = mode.w; x < pitch; ++x)
        outside += written[1 + static_cast<std::size_t>(y * pitch + x)];
    EXPECT_EQ(outside, 0) << mode.w << "x" << mode.h;
  }
  use_mode({320, 200});
  const std::vector<bool> none = written_bytes({320, 200}, [] {
    draw_sphere({1, 2, 3}, -1);
    draw_sphere({1, 2, 3}, SPHERE_SIZES);
  });
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

// A table built for a bigger screen gives balls that overhang a smaller one
// on every side: what is drawn is the big screen's picture cut down to the
// small one, in every kernel form.
TEST(SphereBall, OverhangingBallIsClippedToTheScreen) {
  const Mode big{640, 480};
  use_mode(big);
  const LightVector light{90, -60, 140};
  for_each_kernel_form([&](const char* form) {
    for (const int q : {0, 20, 47}) {
      TestScreen whole(big.w, big.h, FILL);
      draw_sphere(light, q);
      for (const Mode small : {Mode{200, 100}, Mode{37, 301}, Mode{3, 3}}) {
        TestScreen cut(small.w, small.h, FILL);
        draw_sphere(light, q);
        const int dx = (big.w >> 1) - (small.w >> 1);
        const int dy = (big.h >> 1) - (small.h >> 1);
        int wrong = 0;
        for (int y = 0; y < small.h; ++y)
          for (int x = 0; x < small.w; ++x)
            wrong += cut.at(x, y) != whole.at(x + dx, y + dy);
        for (int y = 0; y < small.h; ++y)
          for (int x = small.w; x < small.w + PAD; ++x) wrong += cut.at(x, y) != FILL;
        EXPECT_EQ(wrong, 0) << form << " q=" << q << " on " << small.w << "x" << small.h;
      }
    }
  });
}

// Span lengths up to a few blocks from random per-row values, with guard
// bytes on both sides of the span.
TEST(ShadeSpan, EveryFormEqualsTheRecurrence) {
  std::mt19937 random(8624);
  constexpr int GUARD = 40;
  for_each_kernel_form([&](const char* form) {
    for (int n = 0; n <= 140; ++n) {
      for (int trial = 0; trial < 30; ++trial) {
        const uint32_t acc = static_cast<uint32_t>(random());
        const uint32_t inc = trial % 2 ? static_cast<uint32_t>(random())
                                       : static_cast<uint32_t>(random() % 8000000);
        const uint32_t m = trial % 3 ? static_cast<uint32_t>(random())
                                     : static_cast<uint32_t>(random() % 600000 - 300000);
        std::vector<uint8_t> want(n + 2 * GUARD, FILL), got(n + 2 * GUARD, FILL);
        shade_span_reference(want.data() + GUARD, n, {acc, inc, m});
        shade_span(got.data() + GUARD, n, {acc, inc, m});
        ASSERT_EQ(got, want) << form << " n=" << n << " acc=" << acc << " inc=" << inc
                             << " m=" << m;
      }
    }
  });
}

}  // namespace

namespace {

// The two spans of a pair, each with guard bytes, against two plain spans.
TEST(ShadeSpan, EveryPairedFormEqualsTwoRecurrences) {
  std::mt19937 random(1624);
  constexpr int GUARD = 40;
  for_each_kernel_form([&](const char* form) {
    for (int n = 0; n <= 140; ++n) {
      for (int trial = 0; trial < 20; ++trial) {
        const auto acc_a = static_cast<uint32_t>(random());
        const auto acc_b = static_cast<uint32_t>(random());
        const auto inc = static_cast<uint32_t>(random() % 8000000);
        const auto m = static_cast<uint32_t>(random() % 600000 - 300000);
        const std::size_t size = n + 2 * GUARD;
        std::vector<uint8_t> want_a(size, FILL), want_b(size, FILL);
        std::vector<uint8_t> got_a(size, FILL), got_b(size, FILL);
        shade_span_reference(want_a.data() + GUARD, n, {acc_a, inc, m});
        shade_span_reference(want_b.data() + GUARD, n, {acc_b, inc, m});
        shade_span_pair(got_a.data() + GUARD, got_b.data() + GUARD, n, {acc_a, inc, m}, acc_b);
        ASSERT_EQ(got_a, want_a) << form << " n=" << n;
        ASSERT_EQ(got_b, want_b) << form << " n=" << n;
      }
    }
  });
}

}  // namespace
