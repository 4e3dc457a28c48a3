// XOR plane. (placeholder)
#include "fx/xor_plane.h"

void draw_xor_plane(int) {}
