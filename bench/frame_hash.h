// The identity of a drawn frame: FNV-1a over the visible bytes of each row of
// an 8-bit surface, the pitch's padding left out. The flip counter stamps each
// presented frame with it, and the end-to-end tests compare it with the hash
// of the frame drawn for every hundredth of a second.
#pragma once

#include <SDL.h>

#include <cstdint>

inline uint64_t frame_hash(const SDL_Surface& surface) {
  uint64_t hash = 14695981039346656037ull;
  const auto* row = static_cast<const uint8_t*>(surface.pixels);
  for (int y = 0; y < surface.h; ++y, row += surface.pitch)
    for (int x = 0; x < surface.w; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
  return hash;
}
