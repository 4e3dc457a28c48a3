// The display the show is seen on: SDL's video started on a driver that shows
// a picture to a person, the window or full screen, and the presentation of
// each frame.
//
// The show draws into a picture of its own size in memory (320 x 200,
// 640 x 480 or 1280 x 720) that this layer owns. Presenting copies it onto
// the display surface, enlarged by a whole number with every pixel
// replicated, centred, the rest of the display in colour 0. A window has the
// show's size (scale 1); full screen takes the desktop's size, where the show
// is enlarged by the largest whole number that fits.
#pragma once

#include <SDL.h>

#include <algorithm>

#include "gfx/screen.h"

// Where the show sits on a display: enlarged `scale` times, its top left
// corner at (left, top).
struct Placement {
  int scale, left, top;
  bool operator==(const Placement&) const = default;
};

// The largest whole-number enlargement of `show` that fits `display`,
// centred (an odd margin puts the extra pixel right and below). Scale 0 when
// the show does not fit at all.
constexpr Placement place_show(VideoMode show, VideoMode display) {
  const int scale = std::min(display.w / show.w, display.h / show.h);
  return {scale, (display.w - scale * show.w) / 2, (display.h - scale * show.h) / 2};
}

// The size to ask SDL for: the show's own in a window; in full screen the
// desktop's, unless the desktop is unknown (0 x 0) or smaller than the show.
constexpr VideoMode display_size(VideoMode show, VideoMode desktop, bool full_screen) {
  if (full_screen && desktop.w >= show.w && desktop.h >= show.h) return desktop;
  return show;
}

// SDL_Init for the timer, audio and video. A video driver that the user chose
// in SDL_VIDEODRIVER is taken as it is; otherwise only drivers that put a
// picture in front of a person are tried, by name, so that SDL never falls
// back to an off-screen, dummy or text-mode one (the last would take over the
// terminal). Logs "Could not initialize SDL: ..." and returns false, with SDL
// shut down again, when there is no such display.
bool start_sdl();
// Whether start_sdl() succeeded: SDL_Quit is then due at shutdown.
bool sdl_started();
// Ends the video that start_sdl() started by name, which SDL_Quit leaves
// alone on the classic library; SDL_Quit follows it.
void stop_video();

// Applies the show's palette to an 8-bit surface. SDL reloads its default
// palette on every mode set, so the demo applies it after each one.
void set_palette(SDL_Surface* surface);

// Opens the display for a show of size `show`, windowed or full screen, and
// the picture in memory that the show draws into. Logs and returns false on a
// failure (as set_display_mode(), or no memory for the picture).
bool open_display(VideoMode show, bool full_screen);
// The picture the show draws into, which present_frame() copies from.
Screen show_picture();
// Hands the display surface back to SDL and releases the picture; before
// SDL_Quit.
void close_display();
// Sets the video mode, windowed or full screen, applies the palette, clears
// the display to colour 0 and, in a window, lets the pointer go. Logs
// "Can't SDL_SetVideoMode(): ..." and returns false when no usable surface
// comes back.
bool set_display_mode(bool full_screen);
// Copies a picture of `size` to `to` (where its top left pixel goes), each
// pixel a `scale` x `scale` square: every pixel of a row written `scale`
// times, then the row copied below it `scale` - 1 times.
void enlarge_picture(Screen from, VideoMode size, int scale, Screen to);
// Copies the show's picture (`screen`) onto the display, enlarged, with the
// display locked where SDL requires it, and flips. Logs and returns false when
// the lock fails, presenting nothing.
bool present_frame();
