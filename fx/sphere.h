// The shaded sphere: outlines from a table of row half-widths built once at
// start-up, brightness along each row by integer forward differences, signed
// shades stored straight into the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct SphereEntry {
  int32_t radius;                       // at least 2
  std::span<const int32_t> half_width;  // 2 * radius - 2 rows, top to bottom
};

struct LightVector {
  int32_t x, y, z;  // x right, y down, z towards the viewer
};

inline constexpr int SPHERE_SIZES = 48;
extern std::array<SphereEntry, SPHERE_SIZES> sphere_table;

// Builds sphere_table from screen_w and screen_h, every entry's rows in one
// block from malloc; false if memory ran out, leaving every entry empty.
bool build_sphere_table();
// Empties sphere_table, giving its memory back.
void free_sphere_table();
// The vector (length, 0, 0) turned by a, b and c.
LightVector make_light_vector(float a, float b, float c, float length);
// Draws ball q of sphere_table lit by `light`, centred on the screen; spans
// are clipped to the screen, and a q outside 0..47 or an unbuilt entry draws
// nothing.
void draw_sphere(LightVector light, int q);
// The same picture drawn by the plain per-pixel recurrence.
void draw_sphere_reference(LightVector light, int q);
// The per-frame sphere: size (pulsing when `pulse`) and light from `centis`.
void draw_sphere_effect(int centis, bool pulse);
