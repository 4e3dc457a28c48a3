// Logo and counter. (placeholder)
#include "gfx/logo.h"

#include <cstdlib>

int logo_unit = 0;
void draw_logo(int) {}
void draw_title_counter(int) { (void)std::rand(); }
