// Start-up, the frame loop and the one shutdown sequence that every way out
// of the program takes.
#include "demo/demo.h"

#include <cstdlib>

#include "base/log.h"
#include "base/streams.h"
#include "demo/display.h"
#include "demo/sound.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/options.h"
#include "shell/show.h"

namespace {

constexpr const char* CAPTION = "Velk (KTF) - 8k624";
constexpr Uint32 FRAME_DELAY_MS = 20;

VideoMode video_mode = video_modes[DEFAULT_VIDEO_MODE];
bool full_screen = false;

void apply_options(const Options& options) {
  video_mode = {options.screen_w, options.screen_h};
  full_screen = options.full_screen;
}

int shutdown(int status) {
  SDL_ShowCursor(1);
  close_display();
  stop_sound();
  free_instruments();
  if (sdl_started()) {
    stop_video();
    quit_sdl(status);
  }
  close_show();  // the mix buffer only once SDL_Quit has closed the device
  return status;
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
        full_screen = !full_screen;
        if (!set_display_mode(full_screen)) return false;
      }
    }
  }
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
    step_frame(picture_time(SDL_GetTicks()));
    if (!present_frame()) return EXIT_FAILED;
    SDL_Delay(FRAME_DELAY_MS);
  }
  return EXIT_SUCCESS;
}

}  // namespace

int run_demo(int argc, char** argv) {
  fill_standard_streams();
  const Options options = parse_options(argc, argv);
  log_option_messages(options, argv);
  if (options.action == OPTIONS_QUIT) return shutdown(EXIT_SUCCESS);
  if (options.action == OPTIONS_REFUSED) return shutdown(EXIT_REFUSED);
  apply_options(options);

  set_presentation_hints();
  if (!start_sdl() || !open_display(video_mode, full_screen)) return shutdown(EXIT_FAILED);
  SDL_ShowCursor(0);
  SDL_WM_SetCaption(CAPTION, CAPTION);
  if (!open_show(video_mode, options.rate, show_picture())) return shutdown(EXIT_FAILED);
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
