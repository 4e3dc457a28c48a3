// The screen as a PNG: an 8-bit palette image whose indices are the screen's
// bytes and whose palette is the demo's, so the file is small and exact.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// Encodes screen_w x screen_h pixels of `surface` (rows stepped by its pitch)
// into `png`; logs and returns false if the encoder fails.
bool encode_screen_png(const SDL_Surface* surface, std::vector<uint8_t>& png);
