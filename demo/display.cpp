// SDL's video on a display a person sees, the mode set for a window or full
// screen, and the enlarged copy of each frame onto it.
#include "demo/display.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

constexpr Uint32 SDL_BASE = SDL_INIT_TIMER | SDL_INIT_AUDIO;
// Each library words a driver's failure its own way (the compatibility layer
// with an unrelated message); one reason for both when none starts.
constexpr const char* NO_DISPLAY = "No available video device";

// Video drivers that put the show in front of a person, in the order the two
// libraries themselves prefer them; each library knows only some of the
// names. Left out on purpose: the off-screen and dummy drivers (nothing to
// see) and the text-mode ones (they take over the terminal).
constexpr const char* WAYLAND = "wayland";
constexpr std::array<const char*, 5> VISIBLE_DRIVERS{"x11", WAYLAND, "KMSDRM", "fbcon", "directfb"};

bool sdl_running = false;
bool video_started_by_name = false;  // SDL_Quit leaves such a start alone
VideoMode desktop{0, 0};             // before the first mode set; 0 x 0 when unknown

VideoMode show_size{0, 0};
uint8_t* picture = nullptr;      // what the show draws into, rows packed
SDL_Surface* display = nullptr;  // SDL's video surface; replaced by every mode set
Placement placement{1, 0, 0};

// SDL 1.2 on top of SDL 2 refuses the whole SDL_Init when only the audio
// driver is unusable, where the classic library leaves that to SDL_OpenAudio.
// Retrying without audio gives both the same behaviour: SDL_OpenAudio then
// reports the audio failure, and the show runs silent.
bool init_sdl(Uint32 video) {
  if (SDL_Init(SDL_BASE | video) == 0) return true;
  return SDL_Init(SDL_INIT_TIMER | video) == 0;
}

bool user_chose_video_driver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver && *driver;
}

// Without any of these, the Wayland client library has nowhere to look for a
// compositor and says so on the error stream.
bool wayland_named() {
  return std::getenv("WAYLAND_DISPLAY") || std::getenv("WAYLAND_SOCKET") ||
         std::getenv("XDG_RUNTIME_DIR");
}

bool start_visible_video() {
  for (const char* name : VISIBLE_DRIVERS) {
    if (name == WAYLAND && !wayland_named()) continue;
    if (SDL_VideoInit(name, 0) == 0) {
      video_started_by_name = true;
      return true;
    }
  }
  return false;
}

// Each of the show's pixels `scale` times in a row.
void widen_row(const uint8_t* from, int width, int scale, uint8_t* to) {
  for (const uint8_t* end = from + width; from != end; ++from)
    for (int i = 0; i < scale; ++i) *to++ = *from;
}

}  // namespace

bool start_sdl() {
  const bool chosen = user_chose_video_driver();
  sdl_running = init_sdl(chosen ? SDL_INIT_VIDEO : 0);
  if (!sdl_running) {
    demo_log("Could not initialize SDL: %s\n", SDL_GetError());
    return false;
  }
  if (!chosen && !start_visible_video()) {
    SDL_Quit();
    sdl_running = false;
    demo_log("Could not initialize SDL: %s\n", NO_DISPLAY);
    return false;
  }
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  if (info) desktop = {info->current_w, info->current_h};
  return true;
}

bool sdl_started() { return sdl_running; }

void stop_video() {
  if (video_started_by_name) SDL_VideoQuit();
  video_started_by_name = false;
}

void set_palette(SDL_Surface* surface) {
  // From the palette's formula rather than its table: the same colours, and
  // the table stays out of the program (the packed demo is smaller so).
  std::array<SDL_Color, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Rgb c = shade_colour(static_cast<int>(i));
    colours[i] = {c.r, c.g, c.b, 0};
  }
  SDL_SetColors(surface, colours.data(), 0, static_cast<int>(colours.size()));
}

bool open_display(VideoMode show, bool full_screen) {
  show_size = show;
  // Full screen comes after a window, as with F: when both of the classic
  // library's windows appear at once, a window manager may stack the managed
  // one above the full-screen one, and the screen stays black.
  if (!set_display_mode(false) || (full_screen && !set_display_mode(true))) return false;
  picture = static_cast<uint8_t*>(
      std::calloc(static_cast<std::size_t>(show.w) * static_cast<std::size_t>(show.h), 1));
  if (!picture) {
    demo_log("Not enough memory for a %dx%d picture.\n", show.w, show.h);
    return false;
  }
  return true;
}

Screen show_picture() { return {picture, show_size.w}; }

void close_display() {
  // The display surface is SDL's: both libraries ignore SDL_FreeSurface for
  // it, so it is not called. The compatibility layer does not free it at
  // SDL_Quit either: `display` keeps pointing at it (never used again), so
  // that leak checkers see SDL's memory as reachable rather than lost by
  // this program.
  std::free(picture);
  picture = nullptr;
}

bool set_display_mode(bool full_screen) {
  const VideoMode size = display_size(show_size, desktop, full_screen);
  display = SDL_SetVideoMode(size.w, size.h, 8, full_screen ? SDL_FULLSCREEN : 0);
  if (!display) {
    demo_log("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
    return false;
  }
  placement = place_show(show_size, {display->w, display->h});
  if (placement.scale < 1) {
    demo_log("Can't SDL_SetVideoMode(): a %dx%d surface cannot hold the %dx%d show\n",
             display->w, display->h, show_size.w, show_size.h);
    display = nullptr;
    return false;
  }
  // Cleared before the palette goes in: applying it shows the surface at once.
  SDL_FillRect(display, nullptr, 0);
  set_palette(display);
  // SDL 2 under the compatibility layer keeps the pointer confined to the
  // window after full screen; a window must let it go.
  if (!full_screen) SDL_WM_GrabInput(SDL_GRAB_OFF);
  return true;
}

void enlarge_picture(Screen from, VideoMode size, int scale, Screen to) {
  const auto wide = static_cast<std::size_t>(scale * size.w);
  const uint8_t* row_from = from.pixels;
  uint8_t* row_to = to.pixels;
  for (int y = 0; y < size.h; ++y, row_from += from.pitch) {
    if (scale == 1)
      std::memcpy(row_to, row_from, wide);
    else
      widen_row(row_from, size.w, scale, row_to);
    uint8_t* row = row_to;
    for (int copy = 1; copy < scale; ++copy, row += to.pitch)
      std::memcpy(row + to.pitch, row, wide);
    row_to = row + to.pitch;
  }
}

bool present_frame() {
  const bool must_lock = SDL_MUSTLOCK(display);
  if (must_lock && SDL_LockSurface(display) != 0) {
    demo_log("Can't lock surface.\n");
    return false;
  }
  auto* origin = static_cast<uint8_t*>(display->pixels) + placement.top * display->pitch +
                 placement.left;
  enlarge_picture(screen, show_size, placement.scale, {origin, display->pitch});
  if (must_lock) SDL_UnlockSurface(display);
  SDL_Flip(display);
  return true;
}
