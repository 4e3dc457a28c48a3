// ffmpeg as a child: the picture on its descriptor 3, the sound on 4, its
// error stream on a pipe of ours. Our writing ends are non-blocking and
// written under poll(), which also drains ffmpeg's messages, so that neither
// side ever waits on the other: not on a full input while ffmpeg wants the
// other one, and not on ffmpeg's messages while it waits for input.
#include "tools/capture/video_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "gfx/screen.h"
#include "tools/capture/child_process.h"
#include "tools/capture/signals.h"

namespace {

constexpr int PICTURE_CHILD_FD = 3;
constexpr int SOUND_CHILD_FD = 4;
constexpr int POLL_MS = 100;  // an upper bound on noticing a signal that slips past EINTR
constexpr std::size_t PALETTE_BYTES = 4 * 256;
// ffmpeg's note that one of its input threads waited for the other: the pipes'
// back-pressure working as meant, not a warning about the file.
constexpr std::string_view QUEUE_NOTE = "Thread message queue blocking";

// The palette as ffmpeg's raw pal8 input carries it after each frame: one
// 32-bit 0xAARRGGBB word per index, in the host's byte order, fully opaque.
const std::array<uint8_t, PALETTE_BYTES> raw_palette = [] {
  std::array<uint8_t, PALETTE_BYTES> bytes{};
  for (std::size_t i = 0; i < palette_rgb.size(); ++i) {
    const Rgb c = palette_rgb[i];
    const uint32_t word = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    std::memcpy(bytes.data() + 4 * i, &word, 4);
  }
  return bytes;
}();

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg, const VideoInput& input,
                                          const std::vector<std::string>& output_arguments) {
  const std::string size = std::to_string(input.width) + "x" + std::to_string(input.height);
  std::vector<std::string> arguments{
      ffmpeg, "-nostdin", "-hide_banner", "-nostats", "-loglevel", "warning", "-y",
      "-f", "rawvideo", "-pixel_format", "pal8", "-video_size", size,
      "-framerate", std::to_string(input.fps), "-i", "pipe:3"};
  if (input.sound) {
    for (const char* argument : {"-f", "s16le", "-ch_layout", "mono", "-ar"})
      arguments.emplace_back(argument);
    arguments.push_back(std::to_string(input.rate));
    arguments.insert(arguments.end(), {"-i", "pipe:4", "-map", "0:v:0", "-map", "1:a:0"});
  } else {
    arguments.insert(arguments.end(), {"-map", "0:v:0"});
  }
  arguments.insert(arguments.end(), output_arguments.begin(), output_arguments.end());
  return arguments;
}

void close_inputs(VideoPipe& video) {
  close_descriptor(video.picture_fd);
  close_descriptor(video.sound_fd);
}

// Writes what the pipe takes now; false when ffmpeg no longer reads it.
bool send_some(int fd, std::vector<uint8_t>& bytes, std::size_t& sent) {
  const ssize_t written = write(fd, bytes.data() + sent, bytes.size() - sent);
  if (written >= 0) sent += static_cast<std::size_t>(written);
  if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
  if (sent == bytes.size()) {
    bytes.clear();
    sent = 0;
  }
  return true;
}

void end_line(VideoPipe& video) {
  if (!video.partial_line.empty() && video.partial_line.find(QUEUE_NOTE) == std::string::npos)
    video.messages.push_back(video.partial_line);
  video.partial_line.clear();
}

// Reads what ffmpeg has said; at the end of its stream closes our end.
void read_messages(VideoPipe& video) {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = read(video.message_fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        close_descriptor(video.message_fd);
        end_line(video);
      }
      return;
    }
    for (const char c : std::string_view(chunk.data(), static_cast<std::size_t>(got))) {
      if (c == '\n' || c == '\r') {
        end_line(video);
      } else {
        video.partial_line += c;
      }
    }
  }
}

bool picture_queued(const VideoPipe& video) { return !video.picture.empty(); }
bool sound_queued(const VideoPipe& video) { return !video.sound.empty(); }

}  // namespace

bool start_video(VideoPipe& video, const std::string& ffmpeg, const VideoInput& input,
                 const std::vector<std::string>& output_arguments, int folder_fd) {
  int picture_read = -1, sound_read = -1, message_write = -1;
  bool made = make_child_pipe(picture_read, video.picture_fd, true, false) &&
              (!input.sound || make_child_pipe(sound_read, video.sound_fd, true, false)) &&
              make_child_pipe(video.message_fd, message_write, false, true);
  if (made) {
    std::vector<ChildDescriptor> descriptors{{PICTURE_CHILD_FD, picture_read}, {2, message_write}};
    if (input.sound) descriptors.push_back({SOUND_CHILD_FD, sound_read});
    video.pid =
        start_child(ffmpeg_arguments(ffmpeg, input, output_arguments), descriptors, folder_fd);
    made = video.pid > 0;
  }
  close_descriptor(picture_read);
  close_descriptor(sound_read);
  close_descriptor(message_write);
  if (!made) {
    close_inputs(video);
    close_descriptor(video.message_fd);
  }
  return made;
}

void queue_video_frame(VideoPipe& video, const PixelView& view, int scale) {
  const std::size_t row_bytes = static_cast<std::size_t>(view.width) * scale;
  const std::size_t start = video.picture.size();
  video.picture.resize(start + row_bytes * view.height * scale + PALETTE_BYTES);
  uint8_t* out = video.picture.data() + start;
  for (int y = 0; y < view.height; ++y) {
    expand_row(view, y, scale, out);
    for (int copy = 1; copy < scale; ++copy) std::memcpy(out + copy * row_bytes, out, row_bytes);
    out += row_bytes * scale;
  }
  std::memcpy(out, raw_palette.data(), PALETTE_BYTES);
}

void queue_video_sound(VideoPipe& video, const int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = static_cast<uint16_t>(samples[i]);
    video.sound.push_back(static_cast<uint8_t>(bits & 0xFF));  // little-endian
    video.sound.push_back(static_cast<uint8_t>(bits >> 8));
  }
}

VideoPump pump_video(VideoPipe& video, bool last_frame, bool sound_left) {
  for (;;) {
    if (capture_interrupted) return VIDEO_FAILED;
    if (last_frame && !picture_queued(video)) close_descriptor(video.picture_fd);
    if (!sound_left && !sound_queued(video)) close_descriptor(video.sound_fd);
    if (!picture_queued(video) && (!last_frame || video.sound_fd < 0)) return VIDEO_SENT;
    std::array<pollfd, 3> waits{{{video.picture_fd, 0, 0},
                                 {video.sound_fd, 0, 0},
                                 {video.message_fd, POLLIN, 0}}};
    if (picture_queued(video)) waits[0].events = POLLOUT;
    if (sound_queued(video) || sound_left) waits[1].events = POLLOUT;
    if (poll(waits.data(), waits.size(), POLL_MS) < 0 && errno != EINTR) {
      demo_log("Can't wait for ffmpeg: %s.\n", std::strerror(errno));
      return VIDEO_FAILED;
    }
    if (waits[2].revents) read_messages(video);
    if ((waits[0].revents | waits[1].revents) & (POLLERR | POLLHUP)) return VIDEO_FAILED;
    const bool picture_ready = (waits[0].revents & POLLOUT) != 0;
    const bool sound_ready = (waits[1].revents & POLLOUT) != 0;
    if (sound_ready && !sound_queued(video) && sound_left) return VIDEO_WANTS_SOUND;
    if ((picture_ready && !send_some(video.picture_fd, video.picture, video.picture_sent)) ||
        (sound_ready && !send_some(video.sound_fd, video.sound, video.sound_sent)))
      return VIDEO_FAILED;
  }
}

bool video_has_messages(const VideoPipe& video) {
  return !video.hold_messages && (!video.messages.empty() || !video.ending.empty());
}

void log_video_messages(VideoPipe& video) {
  if (video.hold_messages) return;
  for (const std::string& line : video.messages) demo_log("ffmpeg: %s\n", line.c_str());
  video.messages.clear();
  if (!video.ending.empty()) demo_log("%s", video.ending.c_str());
  video.ending.clear();
}

bool finish_video(VideoPipe& video) {
  close_inputs(video);
  while (video.message_fd >= 0 && !capture_interrupted) {
    pollfd wait{video.message_fd, POLLIN, 0};
    if (poll(&wait, 1, POLL_MS) > 0) read_messages(video);
    // Something ffmpeg started may hold its error stream open after it has
    // gone: what it said is all read by now, and the rest of its group ends.
    if (video.message_fd >= 0 && child_has_ended(video.pid)) {
      read_messages(video);
      end_child_group(video.pid);
      close_descriptor(video.message_fd);
      end_line(video);
    }
  }
  if (capture_interrupted) {
    abort_video(video);
    return false;
  }
  const bool succeeded = wait_for_child(video.pid, "ffmpeg", video.ending);
  log_video_messages(video);
  return succeeded;
}

void abort_video(VideoPipe& video) {
  // Ended before its inputs close, it has nothing to say about their end.
  kill_child(video.pid);
  close_inputs(video);
  close_descriptor(video.message_fd);
}
