// Command-line reading for the capture: single-dash options in the demo's
// style (-v0/-v1/-v2, -s<rate>, -h), double-dash options taking their value
// from the next argument. The first bad argument ends the reading.
#include "tools/capture/capture_options.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "shell/options.h"

namespace {

constexpr int MAX_FPS = 1000;
constexpr int MICRO_DIGITS = 6;

void refuse(CaptureOptions& options, const char* format, const char* argument) {
  options.messages.push_back(format_message(format, argument));
  options.action = CAPTURE_REFUSED;
}

// -v and -s go through the demo's parser, one argument at a time.
void read_demo_option(CaptureOptions& options, const char* argument) {
  const std::array<const char*, 2> demo_argv{"8k624-capture", argument};
  const Options demo = parse_options(2, demo_argv.data());
  for (const std::string& message : demo.messages) options.messages.push_back(message);
  if (demo.action != OPTIONS_RUN) {
    options.action = CAPTURE_REFUSED;
    return;
  }
  if (argument[1] == 'v') options.screen_w = demo.screen_w, options.screen_h = demo.screen_h;
  if (argument[1] == 's') options.rate = demo.rate;
}

bool read_fps(const char* text, int& fps) {
  int value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > MAX_FPS) return false;
  }
  if (value < 1) return false;
  fps = value;
  return true;
}

void read_time(CaptureOptions& options, const char* value, int64_t& micros) {
  if (!read_seconds(value, micros))
    refuse(options,
           "Invalid time '%s', must be seconds from 0 to 92.16 with at most six decimals.\n",
           value);
}

// The options that take a value (is_valued_option), and what each does with it.
void read_valued_option(CaptureOptions& options, const char* name, const char* value) {
  if (!std::strcmp(name, "--fps")) {
    if (!read_fps(value, options.fps))
      refuse(options, "Invalid frame rate '%s', must be a whole number from 1 to 1000.\n", value);
  } else if (!std::strcmp(name, "--from")) {
    read_time(options, value, options.from_micros);
  } else if (!std::strcmp(name, "--to")) {
    read_time(options, value, options.to_micros);
  } else if (!std::strcmp(name, "--still")) {
    read_time(options, value, options.still_micros);
  } else if (!std::strcmp(name, "--frames")) {
    options.frames_dir = value;
  } else if (!std::strcmp(name, "--wav")) {
    options.wav_path = value;
  } else if (!std::strcmp(name, "--png")) {
    options.png_path = value;
  } else if (!std::strcmp(name, "--video")) {
    options.video_path = value;
  }
  if (options.action == CAPTURE_RUN && *value == '\0')
    refuse(options, "Option '%s' needs a non-empty value.\n", name);
}

bool is_valued_option(const char* name) {
  for (const char* known : {"--fps", "--from", "--to", "--still", "--frames", "--wav",
                            "--png", "--video"})
    if (!std::strcmp(name, known)) return true;
  return false;
}

// Refusals that no single argument causes: what is asked for must make sense.
void check_combination(CaptureOptions& options) {
  const bool still = options.still_micros >= 0, png = !options.png_path.empty();
  if (still != png) {
    refuse(options, "%s\n", "--still and --png go together: the time and the file of one picture.");
  } else if (!still && !wants_range(options)) {
    refuse(options, "%s\n", "Nothing to capture: give --frames, --wav, --video or --still with --png.");
  } else if (wants_range(options) && options.from_micros >= options.to_micros) {
    refuse(options, "%s\n", "The range is empty: --from must come before --to.");
  } else if ((!options.frames_dir.empty() || !options.video_path.empty()) &&
             first_frame_from(options.from_micros, options.fps) ==
                 first_frame_from(options.to_micros, options.fps)) {
    refuse(options, "%s\n", "No frame is shown between --from and --to at this frame rate.");
  } else {
    const std::array<const std::string*, 4> paths{&options.frames_dir, &options.wav_path,
                                                  &options.png_path, &options.video_path};
    for (std::size_t i = 0; i < paths.size(); ++i)
      for (std::size_t j = i + 1; j < paths.size(); ++j)
        if (!paths[i]->empty() && *paths[i] == *paths[j]) {
          refuse(options, "'%s' is named for two outputs.\n", paths[i]->c_str());
          return;
        }
  }
}

}  // namespace

bool read_seconds(const char* text, int64_t& micros) {
  int64_t whole = 0, fraction = 0;
  int whole_digits = 0, fraction_digits = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c, ++whole_digits) {
    whole = whole * 10 + (*c - '0');
    if (whole > SHOW_END_MICROS / MICROS_PER_SECOND) return false;
  }
  if (*c == '.') {
    for (++c; *c >= '0' && *c <= '9'; ++c, ++fraction_digits) {
      if (fraction_digits == MICRO_DIGITS) return false;
      fraction = fraction * 10 + (*c - '0');
    }
  }
  if (*c != '\0' || whole_digits + fraction_digits == 0) return false;
  for (int i = fraction_digits; i < MICRO_DIGITS; ++i) fraction *= 10;
  const int64_t value = whole * MICROS_PER_SECOND + fraction;
  if (value > SHOW_END_MICROS) return false;
  micros = value;
  return true;
}

bool wants_range(const CaptureOptions& options) {
  return !options.frames_dir.empty() || !options.wav_path.empty() ||
         !options.video_path.empty();
}

CaptureOptions parse_capture_options(int argc, const char* const* argv) {
  CaptureOptions options;
  for (int i = 1; i < argc && options.action == CAPTURE_RUN; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-') {
      refuse(options, "Invalid argument '%s'.\n", argument);
    } else if (argument[1] == 'v' || argument[1] == 's') {
      read_demo_option(options, argument);
    } else if (argument[1] == 'h' || argument[1] == '?' || !std::strcmp(argument, "--help")) {
      options.action = CAPTURE_HELP;
    } else if (!std::strcmp(argument, "--force")) {
      options.force = true;
    } else if (is_valued_option(argument)) {
      if (i + 1 == argc)
        refuse(options, "Option '%s' needs a value.\n", argument);
      else
        read_valued_option(options, argument, argv[++i]);
    } else {
      refuse(options, "Invalid option '%s'.\n", argument);
    }
  }
  if (options.action == CAPTURE_RUN) check_combination(options);
  return options;
}

const char* capture_usage() {
  return "Usage: 8k624-capture [options]\n"
         "Renders the 8k624 show off screen, exactly as a run at the chosen frame\n"
         "rate shows it, into image, sound and video files.\n"
         "\n"
         "  -v0, -v1, -v2       picture of 320x200, 640x480 (default) or 1280x720\n"
         "  -s<rate>            sound output rate in Hz (default 44100)\n"
         "  --fps N             frames per second, 1 to 1000 (default 60)\n"
         "  --from S, --to S    the range in seconds (default 0 and 92.16)\n"
         "  --frames DIR        every frame of the range as DIR/frame_NNNNNN.png,\n"
         "                      numbered from the start of the show\n"
         "  --wav FILE          the sound of the range, 16-bit mono\n"
         "  --video FILE        the range with its sound, encoded by ffmpeg\n"
         "  --still S --png FILE  the picture on screen at S seconds\n"
         "  --force             overwrite existing files\n"
         "  -h                  this text\n";
}
