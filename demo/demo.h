// The SDL demo: the show on a real window and audio device.
#pragma once

#include <SDL.h>

// The whole program: reads the command line, runs the show, and returns the
// exit status (0 show or help, 1 a failure, 2 a refused command line).
int run_demo(int argc, char** argv);
// Applies the show's palette to an 8-bit surface. SDL reloads its default
// palette on every mode set, so the demo applies it after each one.
void set_palette(SDL_Surface* surface);
