// The video: ffmpeg started as a child process reading the frames (palette
// indices with the palette, so every colour arrives exact) and the sound
// (16-bit mono) through two pipes, its messages through a third. ffmpeg
// reads its inputs in an order of its own, so the caller queues a frame and
// pumps: the pump writes whatever ffmpeg takes and hands control back when
// ffmpeg would take sound that has not been made yet.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/picture.h"

struct VideoPipe {
  pid_t pid = -1;
  int picture_fd = -1, sound_fd = -1, message_fd = -1;  // our ends of the pipes
  std::vector<uint8_t> picture, sound;  // queued bytes, not yet all sent
  std::size_t picture_sent = 0, sound_sent = 0;
  std::string partial_line;           // ffmpeg's last message so far
  std::vector<std::string> messages;  // ffmpeg's lines not yet logged
  std::string ending;                 // how ffmpeg failed, once it has
  bool hold_messages = false;         // keep the messages until released
};

// What ffmpeg reads: pictures of `width` x `height` at `fps`, and sound at
// `rate` unless `sound` is false.
struct VideoInput {
  int width = 0, height = 0, fps = 0, rate = 0;
  bool sound = true;
};

// Starts `ffmpeg` in the folder `folder_fd` on the two inputs, followed by
// `output_arguments` (codecs, filters and the file); logs on failure.
bool start_video(VideoPipe& video, const std::string& ffmpeg, const VideoInput& input,
                 const std::vector<std::string>& output_arguments, int folder_fd);
// Queues one frame of `view`, enlarged `scale` times.
void queue_video_frame(VideoPipe& video, const PixelView& view, int scale);
// Queues `count` samples of the sound.
void queue_video_sound(VideoPipe& video, const int16_t* samples, std::size_t count);

enum VideoPump {
  VIDEO_SENT,         // the queued picture is all sent (and, after the last frame, the sound)
  VIDEO_WANTS_SOUND,  // ffmpeg would take sound and none is queued: queue some, pump again
  VIDEO_FAILED,       // ffmpeg stopped reading, or the run was interrupted
};

// Sends queued bytes as ffmpeg takes them, collecting its messages. After
// the `last_frame` it ends the picture, and ends the sound once none is
// queued and `sound_left` is false.
VideoPump pump_video(VideoPipe& video, bool last_frame, bool sound_left);
// True when ffmpeg has said something not yet logged.
bool video_has_messages(const VideoPipe& video);
// Logs ffmpeg's complete lines so far, each behind "ffmpeg: ", then how it
// failed, if it has; nothing while hold_messages is set.
void log_video_messages(VideoPipe& video);
// Ends both inputs, logs ffmpeg's last messages and waits for it; true if it
// succeeded (its failure is logged).
bool finish_video(VideoPipe& video);
// Ends ffmpeg at once; what it says no longer matters.
void abort_video(VideoPipe& video);
