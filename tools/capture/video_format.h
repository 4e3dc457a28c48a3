// What goes into a video file: the codecs, picture format and colour tags
// for a container (known by the file's extension) and a quality, and the
// check, with ffprobe, that a file holds what was asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


// How the video's picture is encoded: the container's usual codec with
// 4:2:0 chroma (small, plays everywhere), the same with full chroma, or a
// codec that decodes to exactly the frames' colours.
enum VideoQuality { QUALITY_SMALL, QUALITY_444, QUALITY_LOSSLESS };

// True when a lossless codec is known for the container `path` names.
bool lossless_known(const std::string& path);
// The encoding chosen for one video file.
struct VideoFormat {
  bool sound = true;    // the file gets the sound track
  bool exact = false;   // the picture decodes to exactly the frames' colours
  std::vector<std::string> arguments;  // ffmpeg's output options, file name excluded
};

// Chooses the encoding of `path` at `quality`; the sound is left out where
// `no_sound` asks or the container holds none. False when the quality cannot
// be had in that container (see lossless_known).
bool choose_video_format(const std::string& path, VideoQuality quality, bool no_sound,
                         VideoFormat& format);

// What ffprobe finds in a video file.
struct VideoFacts {
  int video_streams = 0, sound_streams = 0;
  int64_t frames = 0;  // packets of the video stream
  int width = 0, height = 0;
  int sample_rate = 0;
  std::string video_codec, pixel_format, sound_codec;
  std::vector<double> frame_times;  // seconds, in order; only when asked for
};

// What a video file should hold.
struct VideoWanted {
  int64_t frames = 0;
  int width = 0, height = 0, fps = 0;
  bool sound = true;
  int rate = 0;
};

// Runs `ffprobe` on the file `name` in the folder `folder_fd`, reading every frame's time too when
// `with_times`; logs and returns false when it cannot. What ffprobe says is
// logged behind its name, with the file called `shown`.
bool probe_video(const std::string& ffprobe, int folder_fd, const std::string& name,
                 const std::string& shown, bool with_times, VideoFacts& facts);
// Compares what a file holds with what was asked: one video stream of the
// frames wanted, each shown within half a frame of its time (where the times
// were read), and the sound at its rate, or none. Returns what differs as a
// message naming the file as `shown`; "" when nothing does.
std::string video_mismatch(const VideoFacts& facts, const VideoWanted& wanted,
                           const std::string& shown);
// "h264 (yuv420p) with aac sound" and the like, for the summary.
std::string describe_video(const VideoFacts& facts);
