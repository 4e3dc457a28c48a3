// The demo's start-up, frame loop and shutdown.
#pragma once

#include <SDL.h>

extern Uint32 video_flags;  // only SDL_FULLSCREEN is ever set

// The whole program: returns the exit status.
int run_demo(int argc, char** argv);
// Sets the video mode from screen_w, screen_h and video_flags and applies the
// palette; logs and returns false when no surface comes back.
bool set_video_mode();
// The one-time precomputation after the mode set, in its order: sphere table,
// srand(0), instruments, palette, mix buffer, logo unit. Reads audio_spec.freq
// and the screen size; logs and returns false when memory runs out.
bool prepare_show();
