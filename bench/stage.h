// The benchmarks' stage: a show opened off screen, through the show module as
// every program opens it, for a video mode and a rate.
#pragma once

#include <string>

#include "shell/show.h"

// "1280x720": the mode's part of a benchmark name.
std::string mode_name(VideoMode mode);
// Opens the show at `mode` and 44100 Hz, unless that show is already open.
void use_mode(VideoMode mode);
// Opens the show at `rate` Hz (in the smallest mode), as before audio starts.
void prepare_music(int rate);
// Closes whatever show is open.
void release_stage();
