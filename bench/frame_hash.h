// The identity of a drawn frame: FNV-1a over the visible bytes of each row of
// an 8-bit picture, the pitch's padding left out. The flip counter stamps each
// presented frame with it, and the end-to-end tests compare it with the hash
// of the frame drawn for every hundredth of a second.
#pragma once

#include <cstddef>
#include <cstdint>

// The hash of h rows of w bytes, `pitch` bytes apart from `pixels` on.
inline uint64_t frame_hash(const uint8_t* pixels, std::ptrdiff_t pitch, int w, int h) {
  uint64_t hash = 14695981039346656037ull;
  const uint8_t* row = pixels;
  for (int y = 0; y < h; ++y, row += pitch)
    for (int x = 0; x < w; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
  return hash;
}
