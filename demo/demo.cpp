// Start-up, the frame loop and the one shutdown sequence that every way out
// of the program takes.
#include "demo/demo.h"

#include <array>
#include <cstdlib>

#include "base/log.h"
#include "demo/sound.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/options.h"
#include "shell/show.h"

namespace {

constexpr const char* CAPTION = "Velk (KTF) - 8k624";
constexpr Uint32 SDL_SUBSYSTEMS = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO;
constexpr Uint32 FRAME_DELAY_MS = 20;

bool sdl_initialised = false;
VideoMode video_mode = video_modes[DEFAULT_VIDEO_MODE];
Uint32 video_flags = 0;          // only SDL_FULLSCREEN is ever set
SDL_Surface* display = nullptr;  // the window's surface; replaced by every mode set

// SDL 1.2 on top of SDL 2 refuses the whole SDL_Init when only the audio
// driver is unusable, where the classic library leaves that to SDL_OpenAudio.
// Retrying without audio gives both the same behaviour: SDL_OpenAudio then
// reports the audio failure, and the show runs silent.
bool init_sdl() {
  if (SDL_Init(SDL_SUBSYSTEMS) == 0) return true;
  return SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
}

void apply_options(const Options& options) {
  video_mode = {options.screen_w, options.screen_h};
  video_flags = options.full_screen ? SDL_FULLSCREEN : 0;
}

// The show draws straight into the surface's pixels.
Screen screen_of(const SDL_Surface& surface) {
  return {static_cast<uint8_t*>(surface.pixels), surface.pitch};
}

int shutdown(int status) {
  SDL_ShowCursor(1);
  if (display) SDL_FreeSurface(display);
  stop_sound();
  free_instruments();
  if (sdl_initialised) quit_sdl(status);
  free_mix_buffer();
  return status;
}

// Sets the video mode from video_mode and video_flags and applies the
// palette; logs and returns false when no surface comes back.
bool set_video_mode() {
  if (display) SDL_FreeSurface(display);
  display = SDL_SetVideoMode(video_mode.w, video_mode.h, 8, video_flags);
  if (!display) {
    demo_log("Can't SDL_SetVideoMode(): %s\n", SDL_GetError());
    return false;
  }
  set_palette(display);
  return true;
}

// Without a GPU, SDL 2 under the compatibility layer presents the 8-bit
// screen through a software OpenGL and costs several times the classic
// library; its own software path with nearest-neighbour scaling costs about
// what the classic library does and keeps the pixels crisp. A user's own
// setting wins. The classic library reads only the last, which centres a
// window that a full-screen toggle reopens.
void set_presentation_hints() {
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
  setenv("SDL_VIDEO_CENTERED", "1", 0);
}

// Handles every pending event; false when a toggle failed and the loop must
// end at once.
bool handle_events(SDL_Event& event) {
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      quit_requested = 1;
    } else if (event.type == SDL_KEYDOWN) {
      const SDLKey key = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (key == SDLK_ESCAPE) {
        quit_requested = 1;
      } else if (key == SDLK_f || (key == SDLK_RETURN && alt)) {
        video_flags ^= SDL_FULLSCREEN;
        if (!set_video_mode()) return false;
      }
    }
  }
  return true;
}

// Steps the show at `now` into the display surface, locked where SDL requires
// it (its pixels may move with every lock); logs and returns false when the
// lock fails, drawing nothing.
bool draw_frame(Uint32 now) {
  const bool must_lock = SDL_MUSTLOCK(display);
  if (must_lock && SDL_LockSurface(display) != 0) {
    demo_log("Can't lock surface.\n");
    return false;
  }
  use_screen(screen_of(*display));
  step_frame(now);
  if (must_lock) SDL_UnlockSurface(display);
  return true;
}

// Set when a full-screen toggle failed while the sound started or ended.
bool toggle_failed = false;

// The sound's waits read the window's events meanwhile: Esc, a window close
// or SIGTERM end them at once.
bool keep_waiting() {
  static SDL_Event event;
  if (!handle_events(event)) toggle_failed = true;
  return !toggle_failed && !quit_requested;
}

// Runs frames until the show ends; returns the exit status.
int frame_loop() {
  SDL_Event event;
  while (!quit_requested) {
    if (toggle_failed || !handle_events(event)) return EXIT_FAILED;
    if (!draw_frame(picture_time(SDL_GetTicks()))) return EXIT_FAILED;
    SDL_Flip(display);
    SDL_Delay(FRAME_DELAY_MS);
  }
  return EXIT_SUCCESS;
}

}  // namespace

void set_palette(SDL_Surface* surface) {
  std::array<SDL_Color, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {palette_rgb[i].r, palette_rgb[i].g, palette_rgb[i].b, 0};
  SDL_SetColors(surface, colours.data(), 0, static_cast<int>(colours.size()));
}

int run_demo(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  log_option_messages(options, argv);
  if (options.action == OPTIONS_QUIT) return shutdown(EXIT_SUCCESS);
  if (options.action == OPTIONS_REFUSED) return shutdown(EXIT_REFUSED);
  apply_options(options);

  set_presentation_hints();
  if (!init_sdl()) {
    demo_log("Could not initialize SDL: %s\n", SDL_GetError());
    return shutdown(EXIT_FAILED);
  }
  sdl_initialised = true;
  if (!set_video_mode()) return shutdown(EXIT_FAILED);
  SDL_ShowCursor(0);
  SDL_WM_SetCaption(CAPTION, CAPTION);
  if (!open_show(video_mode, options.rate, screen_of(*display))) return shutdown(EXIT_FAILED);
  // The audio device is opened last, after the precomputation; the show's
  // time then follows what has been heard of the tune.
  start_sound(keep_waiting);
  start_clock(SDL_GetTicks());
  int status = frame_loop();
  // Esc, a window close or a failure ends the sound with the picture.
  if (status == EXIT_SUCCESS && (active_fx & FX_END)) wait_for_tune_end(keep_waiting);
  if (toggle_failed) status = EXIT_FAILED;
  return shutdown(status);
}
