// The video: ffmpeg started as a child process, without a shell, reading the
// frames (24-bit RGB) and the sound (16-bit mono) through two pipes. ffmpeg
// reads its inputs in an order of its own, so the caller queues a frame, then
// waits on both pipes and makes sound only when ffmpeg asks for it.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VideoPipe {
  pid_t pid = -1;
  int picture_fd = -1, sound_fd = -1;  // our ends of the two pipes
  std::vector<uint8_t> picture, sound;  // queued bytes, not yet all sent
  std::size_t picture_sent = 0, sound_sent = 0;
};

// The full path of an executable `name` in a folder of $PATH; empty if none.
std::string find_on_path(const char* name);
// Starts `ffmpeg` encoding screen_w x screen_h frames at `fps` and sound at
// `rate` into `output` (format from its extension); logs on failure.
bool start_video(VideoPipe& video, const std::string& ffmpeg, const std::string& output,
                 int fps, int rate);
// Queues one frame of `surface` in the demo palette's colours.
void queue_video_frame(VideoPipe& video, const SDL_Surface* surface);
// Queues `count` samples of the sound.
void queue_video_sound(VideoPipe& video, const int16_t* samples, std::size_t count);
// Which pipes ffmpeg will take more bytes on now.
struct VideoReady {
  bool picture = false, sound = false;
};

// True while queued picture bytes wait to be sent.
bool picture_queued(const VideoPipe& video);
// True while queued sound bytes wait to be sent.
bool sound_queued(const VideoPipe& video);
// Waits until ffmpeg can take more picture (when some is queued) or more
// sound (when some is queued or `sound_wanted`); logs, false on failure.
bool wait_for_ffmpeg(VideoPipe& video, bool sound_wanted, VideoReady& ready);
// Writes queued bytes to the ready pipes; logs, false if ffmpeg stopped reading.
bool send_to_ffmpeg(VideoPipe& video, const VideoReady& ready);
// Ends the picture input: ffmpeg sees its end once the queue is sent.
void close_video_picture(VideoPipe& video);
// Ends the sound input likewise.
void close_video_sound(VideoPipe& video);
// Closes the pipes and waits for ffmpeg; true if it succeeded.
bool finish_video(VideoPipe& video);
// Closes the pipes, ends ffmpeg and waits for it.
void abort_video(VideoPipe& video);
