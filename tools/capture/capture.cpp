// The capture run: check every output against the file system before
// anything is drawn, open the show exactly as the demo prepares it, then step
// every frame from the start of the show on the virtual clock, handing the
// wanted ones to the frame writer and to ffmpeg while the one sound stream is
// generated alongside. Everything is written into stage folders and moved
// into place only once all of it is complete; any failure before that
// removes every file the run made and leaves the old ones as they were.
#include "tools/capture/capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/streams.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/frame_clock.h"
#include "shell/options.h"
#include "shell/show.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/child_process.h"
#include "tools/capture/frame_writer.h"
#include "tools/capture/output_files.h"
#include "tools/capture/picture.h"
#include "tools/capture/progress.h"
#include "tools/capture/signals.h"
#include "tools/capture/test_hold.h"
#include "tools/capture/video_format.h"
#include "tools/capture/video_pipe.h"
#include "tools/capture/wav_file.h"

namespace {

constexpr int SOUND_CHUNK = 4096;  // samples per audio_callback call
constexpr int TRIAL_FRAMES = 4;    // frames of the trial encoding before the render
constexpr std::size_t TRIAL_MIN_SAMPLES = 1024;

// A span of the sound stream, in samples from the start of the show.
struct SoundSpan {
  int64_t first = 0, end = 0;
};

// Every output file of the run: where it goes, and the stage where it waits
// meanwhile under the same name.
struct Output {
  OutputTarget target;
  std::size_t stage = 0;  // the index of that stage in Capture::stages
};

// Everything one run makes, and how far it has got.
struct Capture {
  const CaptureOptions* options = nullptr;
  int64_t range_first = 0, range_end = 0;  // frames [first, end) for range outputs
  int64_t still_frame = -1;
  int64_t last_frame = -1;                 // the last frame to step; -1: none
  SoundSpan wav_span, video_span;
  int64_t sound_pos = 0;                   // samples generated so far
  int width = 0, height = 0;               // of every picture written, after --scale
  Output png, wav_output, video_output;
  OutputTarget frames_folder;
  std::vector<Output> frames;              // range_first + i is frames[i]
  bool frames_folder_created = false;
  dev_t created_device = 0;  // the frames folder made by the run
  ino_t created_inode = 0;
  std::vector<StageFolder> stages;
  FrameWriter writer;
  WavFile wav;
  std::string ffmpeg, ffprobe;
  VideoFormat video_format;
  VideoPipe video;
  VideoFacts video_facts;
  Progress progress;
};

// True when the file system of `folder_fd` has no room left.
bool folder_is_full(int folder_fd) {
  struct statvfs room{};
  // Some file systems keep no count of inodes and report none free.
  return fstatvfs(folder_fd, &room) == 0 &&
         (room.f_bavail == 0 || (room.f_files > 0 && room.f_favail == 0));
}

// Ends the process by `number`, as it would have ended unhandled, with no
// core file: the files are in place, and the caller learns what came.
[[noreturn]] void end_by_signal(int number) {
  demo_log("Interrupted by %s once the files were in place.\n", signal_name(number));
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);
}

bool wants_frames(const CaptureOptions& options) { return !options.frames_dir.empty(); }
bool wants_wav(const CaptureOptions& options) { return !options.wav_path.empty(); }
bool wants_video(const CaptureOptions& options) { return !options.video_path.empty(); }
bool wants_still(const CaptureOptions& options) { return options.still_micros >= 0; }

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string frame_path(const CaptureOptions& options, int64_t k) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "frame_%06lld.png", static_cast<long long>(k));
  const std::string dir = without_trailing_slashes(options.frames_dir);
  return (dir == "/" ? "" : dir) + "/" + name.data();
}

// Which frames and samples each output takes, from the options alone.
void plan(Capture& run, const CaptureOptions& options) {
  const int fps = options.fps;
  run.options = &options;
  run.width = options.mode.w * options.scale;
  run.height = options.mode.h * options.scale;
  run.range_first = first_frame_from(options.from_micros, fps);
  run.range_end = first_frame_from(options.to_micros, fps);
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

// The single-file outputs that are wanted.
std::vector<Output*> single_outputs(Capture& run) {
  std::vector<Output*> outputs;
  for (Output* output : {&run.png, &run.wav_output, &run.video_output})
    if (!output->target.given.empty()) outputs.push_back(output);
  return outputs;
}

std::vector<Output*> all_outputs(Capture& run) {
  std::vector<Output*> outputs = single_outputs(run);
  for (Output& frame : run.frames) outputs.push_back(&frame);
  return outputs;
}

bool refuse_same(const OutputTarget& a, const OutputTarget& b) {
  if (a.given == b.given)
    demo_log("'%s' is named for two outputs.\n", a.given.c_str());
  else
    demo_log("'%s' and '%s' are the same file.\n", a.given.c_str(), b.given.c_str());
  return false;
}

// No two outputs may be one file, however they are spelt.
bool check_distinct(Capture& run) {
  std::vector<const OutputTarget*> targets;
  for (const Output* output : single_outputs(run)) targets.push_back(&output->target);
  if (wants_frames(*run.options)) targets.push_back(&run.frames_folder);
  for (std::size_t i = 0; i < targets.size(); ++i)
    for (std::size_t j = i + 1; j < targets.size(); ++j)
      if (same_target(*targets[i], *targets[j])) return refuse_same(*targets[i], *targets[j]);
  for (const Output& frame : run.frames)
    for (const Output* output : single_outputs(run))
      if (same_target(frame.target, output->target))
        return refuse_same(output->target, frame.target);
  return true;
}

void inspect_frames(Capture& run) {
  run.frames.clear();
  for (int64_t k = run.range_first; k < run.range_end; ++k)
    run.frames.push_back({inspect_output(frame_path(*run.options, k)), {}});
}

// The frames folder must be a folder; a missing one is made now (one level),
// so that every output in it can be checked against the frames.
bool prepare_frames_folder(Capture& run) {
  const std::string& dir = run.frames_folder.given;
  struct stat info{};
  if (stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    demo_log("'%s' is not a folder.\n", run.options->frames_dir.c_str());
    return false;
  }
  if (mkdir(dir.c_str(), 0777) != 0) {
    demo_log("Can't create the folder '%s': %s.\n", run.options->frames_dir.c_str(),
             std::strerror(errno));
    return false;
  }
  run.frames_folder_created = true;
  if (stat(dir.c_str(), &info) == 0) {
    run.created_device = info.st_dev;
    run.created_inode = info.st_ino;
  }
  return true;
}

// Removes the frames folder the run made, if it is still the one it made.
void remove_created_folder(Capture& run) {
  if (!run.frames_folder_created) return;
  struct stat info{};
  const std::string& dir = run.frames_folder.given;
  if (stat(dir.c_str(), &info) == 0 && info.st_dev == run.created_device &&
      info.st_ino == run.created_inode)
    rmdir(dir.c_str());
  run.frames_folder_created = false;
}

// Names, or with --force removes, what killed runs left in the folders.
void tidy_output_folders(Capture& run) {
  std::vector<const OutputTarget*> folders;
  for (const Output* output : all_outputs(run)) {
    const OutputTarget& target = output->target;
    const bool seen = std::any_of(folders.begin(), folders.end(), [&](const OutputTarget* other) {
      return other->folder_device == target.folder_device &&
             other->folder_inode == target.folder_inode;
    });
    if (seen) continue;
    folders.push_back(&target);
    tidy_leftover_stages(target, run.options->force);
  }
}

// What can be known before anything is rendered: 0, or the exit status.
int check_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  if (wants_frames(options)) {
    run.frames_folder = inspect_output(without_trailing_slashes(options.frames_dir));
    if (!prepare_frames_folder(run)) return EXIT_FAILED;
    inspect_frames(run);
  }
  if (wants_still(options)) run.png.target = inspect_output(options.png_path);
  if (wants_wav(options)) run.wav_output.target = inspect_output(options.wav_path);
  if (wants_video(options)) run.video_output.target = inspect_output(options.video_path);
  if (!check_distinct(run)) return EXIT_REFUSED;
  for (const Output* output : all_outputs(run))
    if (!check_replaceable(output->target, options.force)) return EXIT_FAILED;
  tidy_output_folders(run);
  if (!wants_video(options)) return 0;
  run.ffmpeg = find_on_path("ffmpeg");
  run.ffprobe = find_on_path("ffprobe");
  if (run.ffmpeg.empty() || run.ffprobe.empty()) {
    demo_log("--video needs ffmpeg and ffprobe, and %s is not on PATH.\n",
             run.ffmpeg.empty() ? "ffmpeg" : "ffprobe");
    return EXIT_FAILED;
  }
  return choose_video_format(options.video_path, options.quality, options.no_sound,
                             run.video_format)
             ? 0
             : EXIT_REFUSED;
}

// The stage in `output`'s folder, made on first use and remembered by the
// output.
bool stage_for(Capture& run, Output& output) {
  const OutputTarget& target = output.target;
  std::size_t i = 0;
  while (i < run.stages.size() && !stage_serves(run.stages[i], target)) ++i;
  if (i == run.stages.size()) {
    StageFolder stage;
    if (!create_stage(stage, target)) return false;
    run.stages.push_back(stage);
  }
  output.stage = i;
  run.stages[i].made.push_back(target.name);
  return true;
}

StageFolder& stage_of(Capture& run, const Output& output) { return run.stages[output.stage]; }

// The stages, before anything is rendered.
bool make_stages(Capture& run) {
  for (Output* output : all_outputs(run))
    if (!stage_for(run, *output)) return false;
  return true;
}

// Logs what ffmpeg said, above the progress line.
void show_ffmpeg_messages(Capture& run) {
  if (!video_has_messages(run.video)) return;
  clear_progress(run.progress);
  log_video_messages(run.video);
}

VideoInput video_input(const Capture& run) {
  return {run.width, run.height, run.options->fps, run.options->rate, run.video_format.sound};
}

VideoWanted video_wanted(const Capture& run, int64_t frames) {
  return {frames, run.width, run.height, run.options->fps, run.video_format.sound,
          run.options->rate};
}

std::vector<std::string> video_arguments(const Capture& run) {
  std::vector<std::string> arguments = run.video_format.arguments;
  // In the stage's folder, under the final name: never read as a protocol
  // or an option, and never longer than the name the user gave.
  arguments.push_back("file:" + run.video_output.target.name);
  return arguments;
}

// Pumps the video, making sound whenever ffmpeg asks for it, until the
// frame is sent; `make_sound` decides what each request gets.
template <typename MakeSound>
bool pump_with_sound(Capture& run, bool last, bool sound_left, MakeSound make_sound) {
  for (;;) {
    const VideoPump state = pump_video(run.video, last, sound_left);
    show_ffmpeg_messages(run);
    if (state == VIDEO_SENT) return true;
    if (state == VIDEO_FAILED) return false;
    if (!make_sound(sound_left)) return false;
  }
}

// Encodes TRIAL_FRAMES frames of a changing pattern, and a little silence,
// into the stage's trial folder with the run's own ffmpeg command.
bool encode_trial(Capture& run) {
  if (!start_video(run.video, run.ffmpeg, video_input(run), video_arguments(run),
                   stage_of(run, run.video_output).trial_fd))
    return false;
  const auto samples = std::max<std::size_t>(
      TRIAL_MIN_SAMPLES, static_cast<std::size_t>(
                             sample_at_frame(TRIAL_FRAMES, run.options->fps, run.options->rate)));
  std::size_t sound_sent = 0;
  const std::vector<int16_t> silence(SOUND_CHUNK, 0);
  FrameCopy pattern;
  pattern.width = run.options->mode.w;
  pattern.height = run.options->mode.h;
  pattern.pixels.resize(static_cast<std::size_t>(pattern.width) * pattern.height);
  bool ok = true;
  for (int k = 0; ok && k < TRIAL_FRAMES; ++k) {
    auto value = static_cast<uint8_t>(61 * k);
    for (uint8_t& pixel : pattern.pixels) pixel = value++;
    queue_video_frame(run.video, frame_view(pattern), run.options->scale);
    ok = pump_with_sound(run, k + 1 == TRIAL_FRAMES, run.video_format.sound, [&](bool& left) {
      const std::size_t count = std::min<std::size_t>(SOUND_CHUNK, samples - sound_sent);
      queue_video_sound(run.video, silence.data(), count);
      sound_sent += count;
      left = sound_sent < samples;
      return true;
    });
  }
  const bool finished = finish_video(run.video);
  if (finished && !ok && !capture_interrupted)
    run.video.ending = "ffmpeg stopped reading its input.\n";
  return finished && ok;
}

// A trial through the very same ffmpeg command, then ffprobe: a format that
// drops frames, resamples the sound or holds no video is refused before the
// render rather than after it. Its messages are shown only if it fails,
// since the real encoding repeats them.
bool try_video(Capture& run) {
  const Output& output = run.video_output;
  const StageFolder& stage = stage_of(run, output);
  run.video.hold_messages = true;
  bool ok = encode_trial(run);
  abort_video(run.video);
  std::string mismatch;
  if (ok && probe_video(run.ffprobe, stage.trial_fd, output.target.name, output.target.given,
                        true, run.video_facts))
    mismatch = video_mismatch(run.video_facts, video_wanted(run, TRIAL_FRAMES),
                              output.target.given);
  else
    ok = false;
  run.video.hold_messages = false;
  if ((!ok || !mismatch.empty()) && !capture_interrupted) {
    log_video_messages(run.video);
    // ffmpeg may end well after failing to write the file's end: a full
    // disk then looks like a file that lost frames.
    if (folder_is_full(stage.trial_fd))
      demo_log("Can't write '%s': %s.\n", output.target.given.c_str(), std::strerror(ENOSPC));
    else if (!mismatch.empty())
      demo_log("%s", mismatch.c_str());
  }
  run.video = VideoPipe{};
  unlinkat(stage.trial_fd, output.target.name.c_str(), 0);
  return ok && mismatch.empty();
}

bool open_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  if (wants_frames(options) || wants_still(options)) {
    const int64_t files = static_cast<int64_t>(run.frames.size()) + (wants_still(options) ? 1 : 0);
    const int jobs = options.jobs > 0 ? options.jobs : available_processors();
    start_frame_writer(run.writer, static_cast<int>(std::min<int64_t>(jobs, files)), options.scale);
  }
  if (wants_wav(options) &&
      !open_wav(run.wav, stage_of(run, run.wav_output).new_fd, run.wav_output.target.name,
                options.wav_path, options.rate, run.wav_span.end - run.wav_span.first))
    return false;
  if (!wants_video(options)) return true;
  return try_video(run) && start_video(run.video, run.ffmpeg, video_input(run),
                                       video_arguments(run),
                                       stage_of(run, run.video_output).new_fd);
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
  std::array<uint8_t, 2 * SOUND_CHUNK> bytes{};
  std::array<int16_t, SOUND_CHUNK> samples{};
  const bool to_video = wants_video(*run.options) && run.video_format.sound;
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
    if (to_video) {
      const SoundPart part = part_in_span(run.video_span, run.sound_pos, count);
      if (part.count) queue_video_sound(run.video, samples.data() + part.offset, part.count);
    }
    run.sound_pos += count;
  }
  return true;
}

// Sends ffmpeg the queued frame; after the last one (`last`) ends the picture
// and sends the sound to its end. Sound is made only when ffmpeg asks for
// more, so it runs ahead of the frames or lags them as ffmpeg reads.
bool feed_video(Capture& run, bool last) {
  const SoundSpan span = run.video_span;
  const bool sound = run.video_format.sound;
  const bool fed = pump_with_sound(run, last, sound && run.sound_pos < span.end, [&](bool& left) {
    const int64_t next = std::min(span.end, std::max(run.sound_pos, span.first) + SOUND_CHUNK);
    const bool made = advance_sound(run, next);
    left = run.sound_pos < span.end;
    return made;
  });
  // ffmpeg stopped reading: let it say why, and how it ended.
  if (!fed && !capture_interrupted) {
    clear_progress(run.progress);
    if (finish_video(run.video)) demo_log("ffmpeg stopped reading its input.\n");
  }
  return fed;
}

// Hands frame k, just drawn, to every output that wants it.
bool deliver_frame(Capture& run, int64_t k) {
  const CaptureOptions& options = *run.options;
  const bool in_range = k >= run.range_first && k < run.range_end;
  FrameJob job;
  if (k == run.still_frame)
    job.files.push_back({stage_of(run, run.png).new_fd, run.png.target.name, options.png_path});
  if (in_range && wants_frames(options)) {
    const Output& frame = run.frames[static_cast<std::size_t>(k - run.range_first)];
    job.files.push_back({stage_of(run, frame).new_fd, frame.target.name, frame.target.given});
  }
  if (!job.files.empty()) {
    copy_frame(screen_view(), k, job.frame);
    if (!queue_frame_job(run.writer, std::move(job))) return false;
  }
  if (!in_range || !wants_video(options)) return true;
  queue_video_frame(run.video, screen_view(), options.scale);
  return feed_video(run, k + 1 == run.range_end);
}

// Steps every frame from the start of the show, as a run at the chosen rate
// draws them, up to the last one wanted or the end of the show.
bool render_frames(Capture& run) {
  for (int64_t k = 0; k <= run.last_frame; ++k) {
    if (capture_interrupted) return false;
    step_frame(frame_millis(k, run.options->fps));
    if (!deliver_frame(run, k)) return false;
    update_progress(run.progress, k + 1);
    if (hold_after_frames(k + 1)) hold_here(false);
    if (quit_requested) break;
  }
  clear_progress(run.progress);
  return true;
}

// Everything that can still fail before the files are put in place.
bool finish_outputs(Capture& run) {
  const CaptureOptions& options = *run.options;
  if ((wants_frames(options) || wants_still(options)) && !finish_frame_writer(run.writer))
    return false;
  if (wants_video(options)) {
    const Output& video = run.video_output;
    const int folder_fd = stage_of(run, video).new_fd;
    const bool finished = feed_video(run, true) && finish_video(run.video);
    if (!finished || !probe_video(run.ffprobe, folder_fd, video.target.name, options.video_path,
                                   false, run.video_facts))
      return false;
    const std::string mismatch = video_mismatch(
        run.video_facts, video_wanted(run, run.range_end - run.range_first), options.video_path);
    if (!mismatch.empty()) {
      demo_log("%s", mismatch.c_str());
      return false;
    }
  }
  if (wants_wav(options) && (!advance_sound(run, run.wav_span.end) || !finish_wav(run.wav)))
    return false;
  return std::all_of(run.stages.begin(), run.stages.end(), sync_stage) && !capture_interrupted;
}

// Moves every file into place and flushes the folders; on a failure keeps
// the finished files in their stages and says where they are.
bool put_outputs_in_place(Capture& run) {
  std::vector<PendingMove> moves;
  for (const Output* output : all_outputs(run))
    moves.push_back(move_into_place(stage_of(run, *output), output->target));
  if (put_in_place(moves, run.options->force)) {
    bool synced = true;
    for (StageFolder& stage : run.stages) {
      synced = sync_output_folder(stage) && synced;
      remove_stage(stage);
    }
    return synced;
  }
  for (const StageFolder& stage : run.stages)
    demo_log("The finished files are kept in '%s/new'.\n", stage_place(stage).c_str());
  return false;
}

// Every output folder is still where it was named.
bool folders_in_place(const Capture& run) {
  return std::all_of(run.stages.begin(), run.stages.end(), stage_folder_in_place);
}

// Removes every file this run made; the files that were there stay.
void remove_outputs(Capture& run) {
  stop_frame_writer(run.writer);
  if (run.writer.failed) demo_log("%s", run.writer.failure.c_str());
  abort_video(run.video);
  discard_wav(run.wav);
  for (StageFolder& stage : run.stages) remove_stage(stage);
  remove_created_folder(run);
}

std::string spoken_list(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// One line on what was written and how long it took.
void log_summary(Capture& run) {
  const CaptureOptions& options = *run.options;
  std::vector<std::string> written;
  const std::string size = std::to_string(run.width) + "x" + std::to_string(run.height);
  if (wants_frames(options))
    written.push_back(std::to_string(run.frames.size()) +
                      (run.frames.size() == 1 ? " frame of " : " frames of ") + size + " in '" +
                      options.frames_dir + "'");
  if (wants_still(options)) written.push_back("'" + options.png_path + "'");
  if (wants_wav(options))
    written.push_back("'" + options.wav_path + "'" + (run.wav.rf64 ? " (RF64, being past 4 GiB)" : ""));
  if (wants_video(options))
    written.push_back("'" + options.video_path + "' (" + size + " " +
                      describe_video(run.video_facts) +
                      (run.video_format.exact ? ", lossless" : "") + ")");
  demo_log("Wrote %s in %.1f s.\n", spoken_list(written).c_str(),
           progress_seconds(run.progress));
}

int capture(const CaptureOptions& options) {
  Capture run;
  plan(run, options);
  run.progress = start_progress(run.last_frame + 1);
  if (const int refused = check_outputs(run)) {
    remove_created_folder(run);
    return refused;
  }
  bool ok = make_stages(run) && open_outputs(run) && open_show(options.mode, options.rate);
  if (ok && run.last_frame >= 0) ok = render_frames(run);
  ok = ok && finish_outputs(run);
  close_show();
  // A signal that comes from here on is noted, and the moves go on: it ends
  // the run once every file is in place.
  ok = ok && !capture_interrupted && folders_in_place(run);
  if (!ok) {
    clear_progress(run.progress);
    if (capture_interrupted) demo_log("Interrupted by %s.\n", signal_name(capture_interrupted));
    remove_outputs(run);
    return EXIT_FAILED;
  }
  if (!put_outputs_in_place(run)) return EXIT_FAILED;
  log_summary(run);
  if (capture_interrupted) end_by_signal(capture_interrupted);
  return 0;
}

bool print_help() {
  if (std::fputs(capture_usage(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
  demo_log("Can't write the help: %s.\n", std::strerror(errno));
  return false;
}

}  // namespace

int run_capture(int argc, char** argv) {
  set_log_prefix("8k624-capture: ");
  const CaptureOptions options = parse_capture_options(argc, argv);
  for (const std::string& message : options.messages) demo_log("%s", message.c_str());
  if (options.action == CAPTURE_HELP) return print_help() ? 0 : EXIT_FAILED;
  if (options.action == CAPTURE_REFUSED) return EXIT_REFUSED;
  fill_standard_streams();
  install_capture_signals();
  return capture(options);
}
