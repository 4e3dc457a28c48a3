// The 8-bit screen: the picture every drawer writes into, the demo palette
// and the two whole-screen fills.
//
// Pixel (x, y) is the byte at screen.pixels + y * screen.pitch + x, one
// palette index per byte. The pitch may exceed the width: drawers step rows by
// the pitch and never write past screen_w bytes of a row. The program that
// presents the picture owns its memory and turns the indices into colours
// through palette_rgb; nothing here knows how it is shown.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t GLYPH_COLOUR = 122;  // palette index of every glyph box

struct VideoMode {
  int w, h;  // pixels
};

// The three modes, chosen by -v0, -v1 (the default) and -v2.
inline constexpr std::array<VideoMode, 3> video_modes{{{320, 200}, {640, 480}, {1280, 720}}};
inline constexpr int DEFAULT_VIDEO_MODE = 1;

struct Rgb {
  uint8_t r, g, b;
};

// The demo palette. Each index is read as a signed shade: non-negative shades
// get a cold ramp (dark blue to cyan), negative ones a warm ramp (dark to
// red-brown).
constexpr Rgb shade_colour(int index) {
  const int s = index < 128 ? index : index - 256;
  const auto magnitude = [](int x) { return x < 0 ? -x : x; };
  if (s >= 0)
    return {static_cast<uint8_t>(magnitude(s - 12) >> 3), static_cast<uint8_t>(s ^ 1),
            static_cast<uint8_t>(s + 32)};
  return {static_cast<uint8_t>(12 - s), static_cast<uint8_t>(((-s) >> 1) ^ 1),
          static_cast<uint8_t>(magnitude(s + 32) >> 1)};
}

constexpr std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[i] = shade_colour(i);
  return colours;
}

// Every program that turns the screen's indices into colours reads this table.
inline constexpr std::array<Rgb, 256> palette_rgb = make_palette();

// Where the drawers draw: screen_h rows of screen_w palette indices.
struct Screen {
  uint8_t* pixels = nullptr;  // pixel (0, 0)
  int pitch = 0;              // bytes from one row to the next, at least screen_w
};

extern Screen screen;  // the picture the show draws into, handed over by its program
extern int screen_w;   // width in pixels: 320, 640 (default) or 1280
extern int screen_h;   // height in pixels: 200, 480 (default) or 720

// Fills the whole screen, row by row, with one index.
void fill_screen(uint8_t index);
// Fills the whole screen with index 0.
void clear_screen();
// The backdrop's fill colour at a time: 130 + 2 * (centis mod 48).
uint8_t backdrop_colour(int centis);
// Fills the whole screen with the backdrop colour of `centis`.
void fill_backdrop(int centis);
