// A picture as a PNG: an 8-bit palette image whose indices are the frame's
// bytes and whose palette is the demo's, so the file is small and exact.
// Safe to call from several threads at once: each call has its own encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/picture.h"

// Encodes `view`, enlarged `scale` times, into `png` (compressed once, rows
// written as they are expanded). On failure returns false and says why in
// `error`, a whole message ending in "\n".
bool encode_png(const PixelView& view, int scale, std::vector<uint8_t>& png, std::string& error);
