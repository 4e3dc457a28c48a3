// Shaded sphere. (placeholder)
#include "fx/sphere.h"

std::array<SphereEntry, SPHERE_SIZES> sphere_table;
bool build_sphere_table() { return true; }
LightVector make_light_vector(float, float, float, float) { return {0, 0, 0}; }
void draw_sphere(LightVector, int) {}
void draw_sphere_effect(int, bool) {}
