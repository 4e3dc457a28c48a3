// The benchmarks' stage: an 8-bit surface of our own for each video mode,
// prepared as the demo prepares its show, and the show's state put back to
// that of the first frame.
#pragma once

#include <array>
#include <string>

struct VideoMode {
  int w, h;
};

inline constexpr std::array<VideoMode, 3> video_modes{{{320, 200}, {640, 480}, {1280, 720}}};

// "1280x720": the mode's part of a benchmark name.
std::string mode_name(VideoMode mode);
// Points screen at this mode's surface and runs the start-up precomputation
// for it at 44100 Hz, as the demo does after its mode set.
void use_mode(VideoMode mode);
// The timeline, the message sequence and the word generator as before the
// first frame.
void reset_show();
// The music at `rate` Hz as before audio starts: drums, mix buffer, sequencer.
void prepare_music(int rate);
// Frees the surfaces and everything the precomputation allocated.
void release_stage();
