// The sphere table, the turning light and the ball drawn one span per row.
//
// Each row's span is a quadratic in x set up here with one division and
// handed to the shade kernel (fx/spans.h); per-row values wrap in uint32_t
// like the 32-bit registers they stand for.
#include "fx/sphere.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fx/spans.h"
#include "gfx/screen.h"

constinit std::array<SphereEntry, SPHERE_SIZES> sphere_table{};

namespace {

int32_t* half_width_block = nullptr;  // every entry's rows, one after another

constexpr uint32_t RADIUS_STEPS = 52;   // r = rmax * (q + 4) / 52
constexpr uint32_t SMALLEST_STEP = 4;
constexpr int32_t LIGHT_SCALE = 32000;  // length * radius, about 125 * 256
constexpr int PULSE_PERIOD = 96;        // centis
constexpr double RADIANS_A = 0.038;     // per centi, the three turns
constexpr double RADIANS_B = 0.023;
constexpr double RADIANS_C = 0.011;

// Truncates toward zero; values beyond 32 bits saturate and NaN gives 0.
int32_t trunc_to_int32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

int32_t sphere_radius(uint32_t rmax, uint32_t q) {
  const uint32_t r = rmax * (q + SMALLEST_STEP) / RADIUS_STEPS;
  return r <= 1 ? 2 : static_cast<int32_t>(r);
}

// The half-widths of the ball of radius r into `widths`, 2 * r - 2 of them:
// row j is at k = j + 1 - r.
void half_widths(int32_t r, int32_t* widths) {
  for (int32_t j = 0; j < 2 * r - 2; ++j) {
    const int64_t k = j + 1 - r;
    const auto square = static_cast<double>(int64_t{r} * r - k * k);
    widths[j] = static_cast<int32_t>(std::sqrt(square));
  }
}

// Where the span of a row of half-width h lands, clipped to the screen's
// columns, and its steps at the first pixel drawn; rows k and -k share it.
struct BallSpan {
  int32_t left;        // first column drawn
  int32_t n;           // pixels drawn; 0 for none
  uint32_t inc, m;     // the steps at the first pixel drawn
  uint32_t acc_shift;  // what acc gains over the pixels clipped on the left
};

BallSpan ball_span(LightVector light, int32_t h) {
  const auto lx = static_cast<uint32_t>(light.x);
  const auto lz = static_cast<uint32_t>(light.z);
  BallSpan span{(screen_w >> 1) - h, 2 * h, 0, 0, 0};
  span.m = static_cast<uint32_t>(static_cast<int32_t>(lz * 256u) / h);
  span.inc = (lz + lx) * 256u;
  if (span.left < 0) {
    const auto skipped = static_cast<uint32_t>(-span.left);
    const auto pairs = static_cast<uint32_t>(uint64_t{skipped} * (skipped - 1) / 2);
    span.acc_shift = skipped * span.inc - span.m * pairs;
    span.inc -= skipped * span.m;
    span.n += span.left;
    span.left = 0;
  }
  span.n = std::max(0, std::min(span.n, screen_w - span.left));
  return span;
}

// acc before the first pixel of the row at offset k from the centre.
uint32_t row_acc(LightVector light, int32_t k, int32_t h) {
  const auto lx = static_cast<uint32_t>(light.x);
  const auto ly = static_cast<uint32_t>(light.y);
  return (static_cast<uint32_t>(k) * ly - lx * static_cast<uint32_t>(h)) * 256u;
}

// The first pixel of row j's span, or null when the row is off the screen.
uint8_t* row_start(const SphereEntry& ball, int32_t j, const BallSpan& span) {
  const int32_t y = (screen_h >> 1) - ball.radius + j;
  if (y < 0 || y >= screen_h) return nullptr;
  return screen.pixels + static_cast<std::ptrdiff_t>(y) * screen.pitch + span.left;
}

// Draws every row of ball q with the shade kernels `span` and `pair`. The
// rows at k and -k have the same half-width and are drawn together; the top
// row and the middle one have no partner.
template <auto span, auto pair>
void draw_ball(LightVector light, int q) {
  if (q < 0 || q >= SPHERE_SIZES) return;
  const SphereEntry& ball = sphere_table[static_cast<std::size_t>(q)];
  const int32_t r = ball.radius;
  const int32_t rows = 2 * r - 2;
  if (r < 2 || ball.half_width.size() != static_cast<std::size_t>(rows)) return;
  const auto half_width = [&](int32_t j) {
    return ball.half_width[static_cast<std::size_t>(j)];
  };
  // Row j's partner at -k, or -1. The plain kernels gain nothing by drawing
  // the two together, so a build of them alone draws every row on its own.
  const auto partner = [&](int32_t j) {
    if (DEMO_PLAIN_SPANS) return -1;
    const int32_t other = rows - j;
    return other != j && other < rows && half_width(other) == half_width(j) ? other : -1;
  };
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t mate = partner(j);
    const int32_t h = half_width(j);
    if ((mate >= 0 && mate < j) || h <= 0) continue;  // drawn already, or empty
    const BallSpan s = ball_span(light, h);
    if (s.n <= 0) continue;
    const int32_t k = j + 1 - r;
    uint8_t* const dest = row_start(ball, j, s);
    const uint32_t acc = row_acc(light, k, h) + s.acc_shift;
    uint8_t* const mate_dest = mate >= 0 ? row_start(ball, mate, s) : nullptr;
    const uint32_t mate_acc = row_acc(light, -k, h) + s.acc_shift;
    if (dest && mate_dest)
      pair(dest, mate_dest, s.n, ShadeRow{acc, s.inc, s.m}, mate_acc);
    else if (dest)
      span(dest, s.n, ShadeRow{acc, s.inc, s.m});
    else if (mate_dest)
      span(mate_dest, s.n, ShadeRow{mate_acc, s.inc, s.m});
  }
}

}  // namespace

bool build_sphere_table() {
  const int smaller_side = std::max(0, std::min(screen_w, screen_h));
  const uint32_t rmax = static_cast<uint32_t>(smaller_side) >> 1;
  free_sphere_table();
  std::size_t rows = 0;
  for (uint32_t q = 0; q < SPHERE_SIZES; ++q)
    rows += static_cast<std::size_t>(2 * sphere_radius(rmax, q) - 2);
  half_width_block = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
  if (!half_width_block) return false;
  int32_t* widths = half_width_block;
  for (uint32_t q = 0; q < SPHERE_SIZES; ++q) {
    const int32_t r = sphere_radius(rmax, q);
    const auto count = static_cast<std::size_t>(2 * r - 2);
    half_widths(r, widths);
    sphere_table[q] = SphereEntry{r, {widths, count}};
    widths += count;
  }
  return true;
}

void free_sphere_table() {
  for (SphereEntry& entry : sphere_table) entry = SphereEntry{};
  std::free(half_width_block);
  half_width_block = nullptr;
}

LightVector make_light_vector(float a, float b, float c, float length) {
  const double cos_a = std::cos(static_cast<double>(a));
  const double sin_a = std::sin(static_cast<double>(a));
  const double cos_b = std::cos(static_cast<double>(b));
  const double sin_b = std::sin(static_cast<double>(b));
  const double cos_c = std::cos(static_cast<double>(c));
  const double sin_c = std::sin(static_cast<double>(c));
  const auto t1 = static_cast<float>(length * cos_a);
  const auto t2 = static_cast<float>(length * sin_a);
  const auto t3 = static_cast<float>(t1 * sin_b);
  return LightVector{trunc_to_int32(t1 * cos_b),
                     trunc_to_int32(t2 * cos_c - t3 * sin_c),
                     trunc_to_int32(t3 * cos_c + t2 * sin_c)};
}

void draw_sphere(LightVector light, int q) {
  draw_ball<shade_span, shade_span_pair>(light, q);
}

void draw_sphere_reference(LightVector light, int q) {
  draw_ball<shade_span_reference, shade_span_pair_reference>(light, q);
}

void draw_sphere_effect(int centis, bool pulse) {
  int q = SPHERE_SIZES - 1;
  if (pulse)
    q = std::min(std::abs(centis % PULSE_PERIOD - PULSE_PERIOD / 2), SPHERE_SIZES - 1);
  const int32_t r = sphere_table[static_cast<std::size_t>(q)].radius;
  if (r < 2) return;
  // The quotient is truncated before it becomes a float.
  const auto length = static_cast<float>(LIGHT_SCALE / r);
  const auto a = static_cast<float>(centis * RADIANS_A);
  const auto b = static_cast<float>(centis * RADIANS_B);
  const auto c = static_cast<float>(centis * RADIANS_C);
  LightVector light = make_light_vector(a, b, c, length);
  // Doubling z lets the span's parabola, which peaks at h / 2, stand for a
  // depth that peaks at h.
  light.z = static_cast<int32_t>(static_cast<uint32_t>(light.z) * 2u);
  draw_sphere(light, q);
}
