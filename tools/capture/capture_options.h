// The capture's command line, parsed into a plain record that the program
// then acts on. -v and -s are read by the demo's own parser, so both
// programs take the same sizes and rates with the same messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "shell/frame_clock.h"
#include "tools/capture/video_format.h"

enum CaptureAction { CAPTURE_RUN, CAPTURE_HELP, CAPTURE_REFUSED };

inline constexpr int MAX_SCALE = 8;
inline constexpr int MAX_JOBS = 256;
inline constexpr int AUTO_SCALE_LINES = 1080;  // what --scale auto reaches at least

struct CaptureOptions {
  CaptureAction action = CAPTURE_RUN;
  std::vector<std::string> messages;  // to print in order, each ending in "\n"
  VideoMode mode = video_modes[DEFAULT_VIDEO_MODE];
  int rate = 44100;
  int fps = 60;
  int scale = 1;  // every picture enlarged this many times by pixel repetition
  VideoQuality quality = QUALITY_SMALL;
  bool no_sound = false;  // a video without its sound track
  int jobs = 0;           // worker threads for the frame files; 0: one per processor
  int64_t from_micros = 0;
  int64_t to_micros = SHOW_END_MICROS;
  int64_t still_micros = -1;  // none unless --still
  std::string frames_dir, wav_path, png_path, video_path;  // empty: not wanted
  bool force = false;
};

// Reads the arguments after the program name; the first bad one, or a
// combination that cannot work, ends it with CAPTURE_REFUSED and its message
// last in `messages`.
CaptureOptions parse_capture_options(int argc, const char* const* argv);
// Reads seconds written as decimals (at most six places, 0 to 92.16) into
// microseconds; false when the text is not such a number.
bool read_seconds(const char* text, int64_t& micros);
// True when the range outputs (frames, sound, video) are wanted.
bool wants_range(const CaptureOptions& options);
// The smallest even enlargement that gives a picture `lines` high at least
// AUTO_SCALE_LINES lines (1 for a picture that high already).
int auto_scale(int lines);
// The text printed by -h.
const char* capture_usage();
