// Start-up, the frame loop and the one shutdown sequence that every way out
// of the program takes.
#include "demo/demo.h"

#include <cstdlib>

#include "gfx/screen.h"
#include "music/music.h"
#include "base/log.h"
#include "base/streams.h"
#include "shell/options.h"
#include "shell/show.h"
#include "demo/display.h"
#include "demo/sound.h"

namespace {

constexpr const char* CAPTION = "Velk (KTF) - 8k624";
constexpr Uint16 AUDIO_BUFFER_SAMPLES = 2756;
constexpr Uint32 FRAME_DELAY_MS = 20;

bool full_screen = false;

void apply_options(const Options& options) {
  screen_w = options.screen_w;
  screen_h = options.screen_h;
  full_screen = (options.video_flags & SDL_FULLSCREEN) != 0;
  audio_spec.freq = options.rate;
  audio_spec.format = AUDIO_S16LSB;
  audio_spec.channels = 1;
  audio_spec.samples = AUDIO_BUFFER_SAMPLES;
  audio_spec.callback = audio_callback;
  audio_spec.userdata = nullptr;
}

int shutdown(int status) {
  SDL_ShowCursor(1);
  close_display();
  SDL_LockAudio();
  SDL_PauseAudio(1);
  SDL_UnlockAudio();
  free_instruments();
  stop_sdl();
  free_mix_buffer();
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

// Runs frames until the show ends; returns the exit status.
int frame_loop() {
  SDL_Event event;
  while (!quit_requested) {
    if (!handle_events(event)) return EXIT_FAILED;
    if (!draw_frame(SDL_GetTicks())) return EXIT_FAILED;
    present_frame();
    SDL_Delay(FRAME_DELAY_MS);
  }
  return EXIT_SUCCESS;
}

}  // namespace

int run_demo(int argc, char** argv) {
  fill_standard_streams();
  const Options options = parse_options(argc, argv);
  for (const std::string& message : options.messages)
    demo_log("%s", message.c_str());
  if (options.action == OPTIONS_QUIT) return shutdown(EXIT_SUCCESS);
  if (options.action == OPTIONS_REFUSED) return shutdown(EXIT_REFUSED);
  apply_options(options);

  set_presentation_hints();
  if (!start_sdl()) return shutdown(EXIT_FAILED);
  if (!open_display({screen_w, screen_h}, full_screen)) return shutdown(EXIT_FAILED);
  SDL_ShowCursor(0);
  SDL_WM_SetCaption(CAPTION, CAPTION);
  if (!prepare_show()) return shutdown(EXIT_FAILED);
  // The audio device is opened last, so that it is empty when the tune
  // begins; the show's clock starts when its first sample is heard.
  const bool sound = start_sound();
  start_time = wait_for_first_sound(sound);
  const int status = frame_loop();
  // Esc, a window close or a failure ends the sound with the picture.
  if (sound && status == EXIT_SUCCESS && (active_fx & FX_END))
    wait_for_tune_end(start_time + SHOW_END_MS);
  return shutdown(status);
}
