// Command-line reading for the capture: single-dash options in the demo's
// style (-v0/-v1/-v2, -s<rate>, -h), double-dash options taking their value
// from the next argument. The first bad argument ends the reading, and so
// does a long option given a second time: a script that adds --wav to a
// command that already has one has a mistake in it, not a wish.
#include "tools/capture/capture_options.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "shell/option_text.h"

namespace {

// Turns argv into a CaptureOptions record in one pass from left to right. parse_capture_options
// picks a reader for each argument. The readers return nothing about failure: they report through
// refuse, which adds a message and sets the action that the loop tests before going on. Only when
// the whole line has been read is an automatic scale settled, and then check_combination looks at
// the options together, since either step may depend on an argument that came last.
constexpr int MAX_FPS = 1000;
// Decimal places in a microsecond count: the longest fraction read_seconds takes, and the width it
// pads shorter ones to.
constexpr int MICRO_DIGITS = 6;

// What a long option sets; --lossless sets the quality as --quality does.
enum OptionSlot {
  SLOT_FPS, SLOT_FROM, SLOT_TO, SLOT_STILL, SLOT_FRAMES, SLOT_WAV, SLOT_PNG, SLOT_VIDEO,
  // SLOT_COUNT has to stay last, because it sizes SeenOptions.
  SLOT_SCALE, SLOT_QUALITY, SLOT_NO_SOUND, SLOT_JOBS, SLOT_FORCE, SLOT_COUNT
};

// `takes_value` decides whether the next argument is consumed; without it apply_long_option gets a
// null value.
struct LongOption {
  const char* name;
  bool takes_value;
  OptionSlot slot;
};

// Fourteen spellings for thirteen slots: --quality and --lossless share one, so giving both counts
// as a repeat. The size must match the entries, since a spare element would have a null name that
// find_long_option would pass to strcmp.
constexpr std::array<LongOption, 14> LONG_OPTIONS{{
    {"--fps", true, SLOT_FPS},        {"--from", true, SLOT_FROM},
    {"--to", true, SLOT_TO},          {"--still", true, SLOT_STILL},
    {"--frames", true, SLOT_FRAMES},  {"--wav", true, SLOT_WAV},
    {"--png", true, SLOT_PNG},        {"--video", true, SLOT_VIDEO},
    {"--scale", true, SLOT_SCALE},    {"--quality", true, SLOT_QUALITY},
    {"--lossless", false, SLOT_QUALITY}, {"--no-sound", false, SLOT_NO_SOUND},
    {"--jobs", true, SLOT_JOBS},      {"--force", false, SLOT_FORCE},
}};

// The position of a name is cast to VideoQuality in read_quality, so the order here must follow
// that enum.
constexpr std::array<const char*, 3> QUALITY_NAMES{"small", "444", "lossless"};

// The spelling that set each slot so far, for the message about a repeat.
using SeenOptions = std::array<const char*, SLOT_COUNT>;

// Messages already collected stay, so this one comes last. `format` takes one string argument,
// which is why fixed sentences are passed through "%s\n".
void refuse(CaptureOptions& options, const char* format, const char* argument) {
  options.messages.push_back(format_message(format, argument));
  options.action = CAPTURE_REFUSED;
}

// Matches whole names only: neither a shortened name nor "--fps=30" is found. The pointer leads
// into the constant table, so it stays valid.
const LongOption* find_long_option(const char* name) {
  for (const LongOption& option : LONG_OPTIONS)
    if (!std::strcmp(name, option.name)) return &option;
  return nullptr;
}

// -v and -s go through the demo's parser, one argument at a time, so they
// read as the demo reads them (the last of each wins there too).
void read_demo_option(CaptureOptions& options, const char* argument) {
  const std::array<const char*, 2> demo_argv{"8k624-capture", argument};
  const Options demo = parse_options(2, demo_argv.data());
  // A message does not by itself mean refusal; the action tested below decides that.
  if (demo.arguments_read == 1) {
    std::string message = option_message_text(argument);
    if (!message.empty()) options.messages.push_back(std::move(message));
  }
  if (demo.action != OPTIONS_RUN) {
    options.action = CAPTURE_REFUSED;
    return;
  }
  // The demo's parser saw this one argument and nothing before it, so only the field it names is
  // copied. Copying both would let "-s22050" undo an earlier "-v2".
  if (argument[1] == 'v') options.mode = {demo.screen_w, demo.screen_h};
  if (argument[1] == 's') options.rate = demo.rate;
}

// A whole number from `low` to `high`, digits only.
bool read_whole(const char* text, int low, int high, int& number) {
  int value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    // Tested after every digit, so a long row of digits cannot overflow: with a limit of 1000,
    // "99999" stops at 9999. Leading zeros pass, and `number` is left alone on failure.
    if (value > high) return false;
  }
  if (value < low) return false;
  number = value;
  return true;
}

// A refused time leaves `micros` as it was, since read_seconds writes it only on success.
void read_time(CaptureOptions& options, const char* value, int64_t& micros) {
  if (!read_seconds(value, micros))
    refuse(options,
           "Invalid time '%s', must be seconds from 0 to 92.16 with at most six decimals.\n",
           value);
}

void read_scale(CaptureOptions& options, const char* value) {
  // Zero can stand for auto because a typed scale starts at 1.
  if (!std::strcmp(value, "auto"))
    options.scale = 0;  // settled once the mode is known
  else if (!read_whole(value, 1, MAX_SCALE, options.scale))
    refuse(options, "Invalid scale '%s', must be a whole number from 1 to 8, or auto.\n", value);
}

void read_quality(CaptureOptions& options, const char* value) {
  for (std::size_t i = 0; i < QUALITY_NAMES.size(); ++i)
    if (!std::strcmp(value, QUALITY_NAMES[i])) {
      options.quality = static_cast<VideoQuality>(i);
      return;
    }
  refuse(options, "Invalid quality '%s', must be small, 444 or lossless.\n", value);
}

// What each long option does with its value (none for the flags).
void apply_long_option(CaptureOptions& options, OptionSlot slot, const char* value) {
  switch (slot) {
    case SLOT_FPS:
      if (!read_whole(value, 1, MAX_FPS, options.fps))
        refuse(options, "Invalid frame rate '%s', must be a whole number from 1 to 1000.\n",
               value);
      break;
    case SLOT_FROM: read_time(options, value, options.from_micros); break;
    case SLOT_TO: read_time(options, value, options.to_micros); break;
    case SLOT_STILL: read_time(options, value, options.still_micros); break;
    case SLOT_FRAMES: options.frames_dir = value; break;
    case SLOT_WAV: options.wav_path = value; break;
    case SLOT_PNG: options.png_path = value; break;
    case SLOT_VIDEO: options.video_path = value; break;
    case SLOT_SCALE: read_scale(options, value); break;
    case SLOT_QUALITY:
      // A null value means --lossless, the one spelling of this slot that takes none.
      if (value) read_quality(options, value);
      else options.quality = QUALITY_LOSSLESS;
      break;
    case SLOT_NO_SOUND: options.no_sound = true; break;
    case SLOT_JOBS:
      if (!read_whole(value, 1, MAX_JOBS, options.jobs))
        refuse(options, "Invalid number of jobs '%s', must be a whole number from 1 to 256.\n",
               value);
      break;
    case SLOT_FORCE: options.force = true; break;
    case SLOT_COUNT: break;
  }
}

// Reads the long option at argv[i] (and its value); moves i past what it read.
void read_long_option(CaptureOptions& options, SeenOptions& seen, const LongOption& option,
                      int argc, const char* const* argv, int& i) {
  // The slot is compared, not the name, so "--quality 444 --lossless" is caught here as well.
  // Differing names can only be that pair, hence the wording of the second message.
  if (const char* earlier = seen[option.slot]) {
    if (!std::strcmp(earlier, option.name))
      refuse(options, "Option '%s' is given twice; each option may be given once.\n",
             option.name);
    else
      refuse(options,
             ("Options '" + std::string(earlier) + "' and '%s' both set the quality; give one.\n")
                 .c_str(),
             option.name);
    return;
  }
  seen[option.slot] = option.name;
  if (!option.takes_value) {
    apply_long_option(options, option.slot, nullptr);
    return;
  }
  if (i + 1 == argc) {
    refuse(options, "Option '%s' needs a value.\n", option.name);
    return;
  }
  // Moves the caller's index too, so the loop does not read the value as an option. Whatever
  // follows is taken, even with a dash: "--wav --force" names a file "--force".
  const char* value = argv[++i];
  apply_long_option(options, option.slot, value);
  // An empty path would otherwise pass for an output that was not asked for. The action is tested
  // first so that an option which already refused the empty text, such as --fps, does not add a
  // second message.
  if (options.action == CAPTURE_RUN && *value == '\0')
    refuse(options, "Option '%s' needs a non-empty value.\n", option.name);
}

// Sound alone is no picture. The still is tested with >= 0 because second 0 is a valid time and -1
// means none.
bool wants_picture(const CaptureOptions& options) {
  return !options.frames_dir.empty() || !options.video_path.empty() ||
         options.still_micros >= 0;
}

// Refusals that no single argument causes: what is asked for must make sense.
void check_combination(CaptureOptions& options) {
  // The first branch that matches wins, so at most one message is added, and later branches may
  // rely on the earlier ones having been passed.
  const bool still = options.still_micros >= 0, png = !options.png_path.empty();
  const bool video = !options.video_path.empty();
  if (still != png) {
    refuse(options, "%s\n", "--still and --png go together: the time and the file of one picture.");
  } else if (!still && !wants_range(options)) {
    // From here on either a still or a range output is wanted. A still alone skips the range tests
    // below, whatever --from and --to say.
    refuse(options, "%s\n", "Nothing to capture: give --frames, --wav, --video or --still with --png.");
  } else if (wants_range(options) && options.from_micros >= options.to_micros) {
    refuse(options, "%s\n", "The range is empty: --from must come before --to.");
  } else if ((!options.frames_dir.empty() || video) &&
             first_frame_from(options.from_micros, options.fps) ==
                 first_frame_from(options.to_micros, options.fps)) {
    // Both ends lead to the same first frame, so no frame lies between them. A range wanted for
    // --wav alone is not held to this.
    refuse(options, "%s\n", "No frame is shown between --from and --to at this frame rate.");
  } else if (!video && options.quality != QUALITY_SMALL) {
    refuse(options, "%s\n", "--quality and --lossless are for --video.");
  } else if (options.quality == QUALITY_LOSSLESS && !lossless_known(options.video_path)) {
    // A video path is certain here, because any quality but small without one was refused just
    // above.
    refuse(options,
           "No lossless video is known for '%s': use .mkv, .mp4, .mov, .avi, .webm, .gif or "
           ".png.\n",
           options.video_path.c_str());
  } else if (!video && options.no_sound) {
    refuse(options, "%s\n", "--no-sound is for --video.");
  } else if (!wants_picture(options) && options.scale != 1) {
    refuse(options, "%s\n", "--scale is for --frames, --video and --still.");
  }
}

}  // namespace

// Works in integers throughout, so no decimal is rounded. "92.16" gives whole 92 and fraction 16,
// padded to 160000, in all 92160000. ".5" and "5." are accepted, a lone "." is not; `micros`
// changes only on success.
bool read_seconds(const char* text, int64_t& micros) {
  int64_t whole = 0, fraction = 0;
  int whole_digits = 0, fraction_digits = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c, ++whole_digits) {
    whole = whole * 10 + (*c - '0');
    // Stopping as soon as the whole seconds pass the show's end also keeps a long number from
    // overflowing.
    if (whole > SHOW_END_MICROS / MICROS_PER_SECOND) return false;
  }
  if (*c == '.') {
    for (++c; *c >= '0' && *c <= '9'; ++c, ++fraction_digits) {
      // A seventh decimal is refused even if it is a zero.
      if (fraction_digits == MICRO_DIGITS) return false;
      fraction = fraction * 10 + (*c - '0');
    }
  }
  if (*c != '\0' || whole_digits + fraction_digits == 0) return false;
  for (int i = fraction_digits; i < MICRO_DIGITS; ++i) fraction *= 10;
  const int64_t value = whole * MICROS_PER_SECOND + fraction;
  // Catches what the test on whole seconds lets through, such as 92.17.
  if (value > SHOW_END_MICROS) return false;
  micros = value;
  return true;
}

bool wants_range(const CaptureOptions& options) {
  return !options.frames_dir.empty() || !options.wav_path.empty() ||
         !options.video_path.empty();
}

// For 480 lines the loop stops at 3 (1440 lines) and the result is rounded up to 4; for 200 lines
// it stops at 6. MAX_SCALE is even, so rounding up cannot pass it. Below 135 lines even 8 falls
// short of the goal, and 8 is returned.
int auto_scale(int lines) {
  int scale = 1;
  while (scale < MAX_SCALE && scale * lines < AUTO_SCALE_LINES) ++scale;
  // An even enlargement keeps each 2x2 block of 4:2:0 chroma inside one
  // pixel of the show; an odd one smears colour across every other edge.
  if (scale > 1 && scale % 2 == 1) ++scale;
  return scale;
}

CaptureOptions parse_capture_options(int argc, const char* const* argv) {
  CaptureOptions options;
  SeenOptions seen{};
  // Help ends the loop just as a refusal does, so whichever comes first on the line decides.
  for (int i = 1; i < argc && options.action == CAPTURE_RUN; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-') {
      refuse(options, "Invalid argument '%s'.\n", argument);
    } else if (argument[1] == 'v' || argument[1] == 's') {
      // Chosen by the second character alone; the demo's parser judges the rest of the text.
      read_demo_option(options, argument);
    } else if (argument[1] == 'h' || argument[1] == '?' || !std::strcmp(argument, "--help")) {
      options.action = CAPTURE_HELP;
    } else if (const LongOption* option = find_long_option(argument)) {
      read_long_option(options, seen, *option, argc, argv, i);
    } else {
      refuse(options, "Invalid option '%s'.\n", argument);
    }
  }
  // Help leaves before the combination check, so "-h" alone is not told that there is nothing to
  // capture.
  if (options.action != CAPTURE_RUN) return options;
  // Must wait for the end of the loop, as -v may follow --scale, and must precede
  // check_combination, which compares the scale with 1.
  if (options.scale == 0) options.scale = auto_scale(options.mode.h);
  check_combination(options);
  return options;
}

// The defaults and limits are typed out here, so a change to CaptureOptions or to the MAX_
// constants has to be repeated in this text.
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
         "  --scale N|auto      pictures N times larger (1 to 8) by repeating pixels;\n"
         "                      auto: the least even N giving at least 1080 lines\n"
         "  --quality Q         video picture: small (default, 4:2:0), 444 or lossless\n"
         "  --lossless          the same as --quality lossless\n"
         "  --no-sound          a video without sound\n"
         "  --jobs N            threads writing frame files (default: one per processor)\n"
         "  --force             replace existing files\n"
         "  -h                  this text\n"
         "Each long option may be given once.\n";
}
