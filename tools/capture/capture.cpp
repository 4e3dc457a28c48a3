// The capture run: check every output before anything is drawn, prepare the
// show exactly as the demo does, then step every frame from the start of the
// show on the virtual clock, handing the wanted ones to their outputs while
// the one sound stream is generated alongside. Any failure removes every file
// this run made.
#include "tools/capture/capture.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "music/music.h"
#include "shell/show.h"
#include "shell/options.h"
#include "shell/show.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/frame_clock.h"
#include "tools/capture/output_files.h"
#include "tools/capture/png_image.h"
#include "tools/capture/progress.h"
#include "tools/capture/report.h"
#include "tools/capture/video_pipe.h"
#include "tools/capture/wav_file.h"

namespace {

constexpr int SOUND_CHUNK = 4096;  // samples per audio_callback call

// A span of the sound stream, in samples from the start of the show.
struct SoundSpan {
  int64_t first = 0, end = 0;
};

// Everything one run makes, and how far it has got.
struct Capture {
  const CaptureOptions* options = nullptr;
  int64_t range_first = 0, range_end = 0;  // frames [first, end) for range outputs
  int64_t still_frame = -1;
  int64_t last_frame = -1;                 // the last frame to step; -1: none
  bool frames_dir_created = false;
  int64_t frames_done_end = 0;             // frames [range_first, this) written
  OutputFile png;
  WavFile wav;
  SoundSpan wav_span;
  std::string ffmpeg;
  OutputFile video_file;
  VideoPipe video;
  SoundSpan video_span;
  int64_t sound_pos = 0;                   // samples generated so far
};

bool wants_frames(const CaptureOptions& options) { return !options.frames_dir.empty(); }
bool wants_wav(const CaptureOptions& options) { return !options.wav_path.empty(); }
bool wants_video(const CaptureOptions& options) { return !options.video_path.empty(); }
bool wants_still(const CaptureOptions& options) { return options.still_micros >= 0; }

std::string frame_path(const CaptureOptions& options, int64_t k) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "frame_%06lld.png", static_cast<long long>(k));
  std::string dir = options.frames_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + name.data();
}

// Which frames and samples each output takes, from the options alone.
void plan(Capture& run, const CaptureOptions& options) {
  const int fps = options.fps;
  run.options = &options;
  run.range_first = first_frame_from(options.from_micros, fps);
  run.range_end = first_frame_from(options.to_micros, fps);
  run.frames_done_end = run.range_first;
  if (wants_frames(options) || wants_video(options)) run.last_frame = run.range_end - 1;
  if (wants_still(options)) {
    run.still_frame = frame_on_screen_at(options.still_micros, fps);
    run.last_frame = std::max(run.last_frame, run.still_frame);
  }
  run.wav_span = {sample_at(options.from_micros, options.rate),
                  sample_at(options.to_micros, options.rate)};
  // The video's sound starts and ends with its first and last frame.
  run.video_span = {sample_at_frame(run.range_first, fps, options.rate),
                    sample_at_frame(run.range_end, fps, options.rate)};
}

bool check_frames_dir(Capture& run) {
  const CaptureOptions& options = *run.options;
  for (int64_t k = run.range_first; k < run.range_end; ++k)
    if (!check_output_path(frame_path(options, k), options.force)) return false;
  if (!prepare_output_dir(options.frames_dir, run.frames_dir_created)) return false;
  OutputFile probe;  // refuse an unwritable folder before rendering
  if (!open_output(probe, frame_path(options, run.range_first))) return false;
  discard_output(probe);
  return true;
}

// Every check that can refuse the run, before anything is rendered.
bool check_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  for (const std::string* path : {&options.png_path, &options.wav_path, &options.video_path})
    if (!path->empty() && !check_output_path(*path, options.force)) return false;
  if (wants_video(options)) {
    run.ffmpeg = find_on_path("ffmpeg");
    if (run.ffmpeg.empty()) {
      capture_log("--video needs ffmpeg, and none is on PATH.\n");
      return false;
    }
  }
  return !wants_frames(options) || check_frames_dir(run);
}

bool open_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  if (wants_still(options) && !open_output(run.png, options.png_path)) return false;
  if (wants_wav(options) && !open_wav(run.wav, options.wav_path, options.rate)) return false;
  if (!wants_video(options)) return true;
  if (!open_output(run.video_file, options.video_path)) return false;
  close(run.video_file.fd);  // ffmpeg writes it by name
  run.video_file.fd = -1;
  return true;
}

// The demo's start-up, less the devices: same sizes, same rate, same
// precomputation in the same order, so the same rand() draws. No SDL_Init:
// a software surface needs none.
bool prepare_capture_show(const CaptureOptions& options) {
  screen_w = options.screen_w;
  screen_h = options.screen_h;
  audio_spec.freq = options.rate;
  audio_spec.format = AUDIO_S16LSB;
  audio_spec.channels = 1;  // no device: the callback is called here directly
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, screen_w, screen_h, 8, 0, 0, 0, 0);
  if (!screen) {
    capture_log("Can't create a %dx%d surface: %s\n", screen_w, screen_h, SDL_GetError());
    return false;
  }
  set_palette();
  if (!prepare_show()) return false;
  start_time = 0;
  return true;
}

// Where a chunk of the stream, starting at sample `chunk_first`, overlaps a
// span: an offset into the chunk and a count (0 when apart).
struct SoundPart {
  std::size_t offset = 0, count = 0;
};

SoundPart part_in_span(SoundSpan span, int64_t chunk_first, int count) {
  const int64_t first = std::max(span.first, chunk_first);
  const int64_t end = std::min(span.end, chunk_first + count);
  if (first >= end) return {};
  return {static_cast<std::size_t>(first - chunk_first), static_cast<std::size_t>(end - first)};
}

// Generates the sound stream up to sample `target`, handing each output the
// part of it that falls in its span.
bool advance_sound(Capture& run, int64_t target) {
  std::array<Uint8, 2 * SOUND_CHUNK> bytes{};
  std::array<int16_t, SOUND_CHUNK> samples{};
  while (run.sound_pos < target) {
    if (capture_interrupted) return false;
    const int count = static_cast<int>(std::min<int64_t>(SOUND_CHUNK, target - run.sound_pos));
    audio_callback(nullptr, bytes.data(), 2 * count);
    for (int i = 0; i < count; ++i)  // AUDIO_S16LSB: little-endian on every host
      samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (wants_wav(*run.options)) {
      const SoundPart part = part_in_span(run.wav_span, run.sound_pos, count);
      if (part.count && !write_wav(run.wav, samples.data() + part.offset, part.count))
        return false;
    }
    if (wants_video(*run.options)) {
      const SoundPart part = part_in_span(run.video_span, run.sound_pos, count);
      if (part.count) queue_video_sound(run.video, samples.data() + part.offset, part.count);
    }
    run.sound_pos += count;
  }
  return true;
}

// Sends ffmpeg the queued frame; after the last one (`last`) ends the picture
// and sends the sound to its end. Sound is made only when ffmpeg asks for
// more, so it runs ahead of the frames or lags them as ffmpeg reads; each
// input is closed as soon as it is complete, since ffmpeg may wait for the
// end of one before it reads the other.
bool feed_video(Capture& run, bool last) {
  VideoPipe& video = run.video;
  const SoundSpan span = run.video_span;
  for (;;) {
    const bool more_sound = run.sound_pos < span.end;
    if (last && !picture_queued(video)) close_video_picture(video);
    if (!more_sound && !sound_queued(video)) close_video_sound(video);
    if (!picture_queued(video) && (!last || video.sound_fd < 0)) return true;
    VideoReady ready;
    if (!wait_for_ffmpeg(video, more_sound, ready)) return false;
    if (ready.sound && !sound_queued(video) && more_sound &&
        !advance_sound(run, std::min(span.end, std::max(run.sound_pos, span.first) + SOUND_CHUNK)))
      return false;
    if (!send_to_ffmpeg(video, ready)) return false;
  }
}

bool write_frame_file(Capture& run, int64_t k) {
  OutputFile file;
  std::vector<uint8_t> png;
  const bool written = open_output(file, frame_path(*run.options, k)) &&
                       encode_screen_png(screen, png) &&
                       write_output(file, png.data(), png.size()) &&
                       commit_output(file, run.options->force);
  if (!written) discard_output(file);
  if (written) run.frames_done_end = k + 1;
  return written;
}

// Hands frame k, just drawn, to every output that wants it.
bool deliver_frame(Capture& run, int64_t k) {
  const CaptureOptions& options = *run.options;
  if (k == run.still_frame) {
    std::vector<uint8_t> png;
    if (!encode_screen_png(screen, png) || !write_output(run.png, png.data(), png.size()))
      return false;
  }
  if (k < run.range_first || k >= run.range_end) return true;
  if (wants_frames(options) && !write_frame_file(run, k)) return false;
  if (!wants_video(options)) return true;
  queue_video_frame(run.video, screen);
  return feed_video(run, k + 1 == run.range_end);
}

// Steps every frame from the start of the show, as a run at the chosen rate
// draws them, up to the last one wanted or the end of the show.
bool render_frames(Capture& run) {
  Progress progress = start_progress(run.last_frame + 1);
  bool ok = true;
  for (int64_t k = 0; ok && k <= run.last_frame; ++k) {
    if (capture_interrupted) {
      ok = false;
      break;
    }
    const bool must_lock = SDL_MUSTLOCK(screen);
    if (must_lock && SDL_LockSurface(screen) != 0) {
      capture_log("Can't lock surface.\n");
      ok = false;
      break;
    }
    step_frame(frame_millis(k, run.options->fps));
    if (must_lock) SDL_UnlockSurface(screen);
    ok = deliver_frame(run, k);
    update_progress(progress, k + 1);
    if (quit_requested) break;
  }
  end_progress(progress);
  return ok;
}

// Everything that can still fail, then the renames.
bool finish_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  if (wants_video(options)) {
    if (!feed_video(run, true) || !finish_video(run.video)) return false;
    if (!commit_output(run.video_file, options.force)) return false;
  }
  if (wants_wav(options)) {
    if (!advance_sound(run, run.wav_span.end) || !commit_wav(run.wav, options.force))
      return false;
  }
  return !wants_still(options) || commit_output(run.png, options.force);
}

// Removes every file this run made, finished or not.
void remove_outputs(Capture& run) {
  abort_video(run.video);
  discard_output(run.video_file);
  discard_wav(run.wav);
  discard_output(run.png);
  if (!run.options) return;
  const CaptureOptions& options = *run.options;
  for (int64_t k = run.range_first; k < run.frames_done_end; ++k)
    unlink(frame_path(options, k).c_str());
  if (run.frames_dir_created) rmdir(options.frames_dir.c_str());
}

void release_show() {
  if (screen) SDL_FreeSurface(screen);
  screen = nullptr;
  free_instruments();
  free_mix_buffer();
}

int capture(const CaptureOptions& options) {
  Capture run;
  plan(run, options);
  if (!check_outputs(run)) {
    if (run.frames_dir_created) rmdir(options.frames_dir.c_str());
    return EXIT_FAILED;
  }
  bool ok = open_outputs(run) && prepare_capture_show(options);
  if (ok && wants_video(options))
    ok = start_video(run.video, run.ffmpeg, run.video_file.temp_path, options.fps, options.rate);
  if (ok && run.last_frame >= 0) ok = render_frames(run);
  ok = ok && finish_outputs(run);
  if (!ok) {
    if (capture_interrupted) capture_log("Interrupted.\n");
    remove_outputs(run);
  }
  release_show();
  return ok ? 0 : EXIT_FAILED;
}

}  // namespace

int run_capture(int argc, char** argv) {
  const CaptureOptions options = parse_capture_options(argc, argv);
  for (const std::string& message : options.messages) capture_log("%s", message.c_str());
  if (options.action == CAPTURE_HELP) {
    std::fputs(capture_usage(), stdout);
    return 0;
  }
  if (options.action == CAPTURE_REFUSED) return EXIT_REFUSED;
  install_capture_signals();
  return capture(options);
}
