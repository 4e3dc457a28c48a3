// ffmpeg as a child: posix_spawn with an argument list, its standard input
// from /dev/null, the picture on descriptor 3 and the sound on descriptor 4.
// Our ends are non-blocking and written under poll(): whichever input ffmpeg
// reads, we are never blocked on the other.
#include "tools/capture/video_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "gfx/screen.h"
#include "tools/capture/report.h"

extern char** environ;

namespace {

constexpr int PICTURE_CHILD_FD = 3;
constexpr int SOUND_CHILD_FD = 4;
constexpr int FIRST_SAFE_FD = 10;  // above the numbers the child's ends move to

bool is_executable_file(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// A pipe whose read end sits at FIRST_SAFE_FD or above, both ends close-on-exec,
// our write end non-blocking.
bool make_pipe(int& read_end, int& write_end) {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, FIRST_SAFE_FD);
  close(ends[0]);
  write_end = ends[1];
  if (read_end < 0 || fcntl(write_end, F_SETFL, O_NONBLOCK) != 0) {
    if (read_end >= 0) close(read_end);
    close(write_end);
    return false;
  }
  return true;
}

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg, const std::string& output,
                                          int fps, int rate) {
  const std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h);
  // "file:" keeps ffmpeg from reading a protocol or an option into the name.
  return {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
          "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
          "-framerate", std::to_string(fps), "-i", "pipe:3",
          "-f", "s16le", "-ar", std::to_string(rate), "-ac", "1", "-i", "pipe:4",
          "-map", "0:v:0", "-map", "1:a:0", "-pix_fmt", "yuv420p", "file:" + output};
}

pid_t spawn_ffmpeg(const std::vector<std::string>& arguments, int picture_read, int sound_read) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, picture_read, PICTURE_CHILD_FD);
  posix_spawn_file_actions_adddup2(&actions, sound_read, SOUND_CHILD_FD);
  // We ignore SIGPIPE and SIGXFSZ; ffmpeg gets the usual behaviour back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    capture_log("Can't start '%s': %s.\n", argv[0], std::strerror(error));
    return -1;
  }
  return pid;
}

void close_pipes(VideoPipe& video) {
  close_video_picture(video);
  close_video_sound(video);
}

// Writes what the pipe takes now; false on an error other than a full pipe.
bool send_some(int fd, const std::vector<uint8_t>& bytes, std::size_t& sent) {
  const ssize_t written = write(fd, bytes.data() + sent, bytes.size() - sent);
  if (written >= 0) {
    sent += static_cast<std::size_t>(written);
    return true;
  }
  return errno == EAGAIN || errno == EINTR;
}

void forget_sent(std::vector<uint8_t>& bytes, std::size_t& sent) {
  if (sent < bytes.size()) return;
  bytes.clear();
  sent = 0;
}

}  // namespace

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry would mean the current folder: never searched here.
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool start_video(VideoPipe& video, const std::string& ffmpeg, const std::string& output,
                 int fps, int rate) {
  int picture_read = -1, sound_read = -1;
  if (!make_pipe(picture_read, video.picture_fd) || !make_pipe(sound_read, video.sound_fd)) {
    capture_log("Can't make a pipe to ffmpeg: %s.\n", std::strerror(errno));
    if (picture_read >= 0) close(picture_read);
    close_pipes(video);
    return false;
  }
  video.pid = spawn_ffmpeg(ffmpeg_arguments(ffmpeg, output, fps, rate), picture_read, sound_read);
  close(picture_read);
  close(sound_read);
  if (video.pid < 0) close_pipes(video);
  return video.pid >= 0;
}

void queue_video_frame(VideoPipe& video, const SDL_Surface* surface) {
  static const std::array<SDL_Color, 256> colours = [] {
    std::array<SDL_Color, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = palette_colour(i);
    return table;
  }();
  const std::size_t start = video.picture.size();
  video.picture.resize(start + 3 * static_cast<std::size_t>(screen_w) * screen_h);
  uint8_t* out = video.picture.data() + start;
  for (int y = 0; y < screen_h; ++y) {
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < screen_w; ++x, out += 3) {
      const SDL_Color c = colours[row[x]];
      out[0] = c.r, out[1] = c.g, out[2] = c.b;
    }
  }
}

void queue_video_sound(VideoPipe& video, const int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = static_cast<uint16_t>(samples[i]);
    video.sound.push_back(static_cast<uint8_t>(bits & 0xFF));  // little-endian
    video.sound.push_back(static_cast<uint8_t>(bits >> 8));
  }
}

bool picture_queued(const VideoPipe& video) { return video.picture_sent < video.picture.size(); }

bool sound_queued(const VideoPipe& video) { return video.sound_sent < video.sound.size(); }

bool wait_for_ffmpeg(VideoPipe& video, bool sound_wanted, VideoReady& ready) {
  std::array<pollfd, 2> waits{{{video.picture_fd, 0, 0}, {video.sound_fd, 0, 0}}};
  if (picture_queued(video)) waits[0].events = POLLOUT;
  if (sound_queued(video) || sound_wanted) waits[1].events = POLLOUT;
  while (poll(waits.data(), waits.size(), -1) < 0) {
    if (errno != EINTR || capture_interrupted) {
      if (!capture_interrupted) capture_log("Can't wait for ffmpeg: %s.\n", std::strerror(errno));
      return false;
    }
  }
  if ((waits[0].revents | waits[1].revents) & (POLLERR | POLLHUP)) {
    capture_log("ffmpeg stopped reading its input.\n");
    return false;
  }
  ready.picture = (waits[0].revents & POLLOUT) != 0;
  ready.sound = (waits[1].revents & POLLOUT) != 0;
  return true;
}

bool send_to_ffmpeg(VideoPipe& video, const VideoReady& ready) {
  const bool sent =
      (!ready.picture || !picture_queued(video) ||
       send_some(video.picture_fd, video.picture, video.picture_sent)) &&
      (!ready.sound || !sound_queued(video) ||
       send_some(video.sound_fd, video.sound, video.sound_sent));
  if (!sent) capture_log("ffmpeg stopped reading its input: %s.\n", std::strerror(errno));
  forget_sent(video.picture, video.picture_sent);
  forget_sent(video.sound, video.sound_sent);
  return sent;
}

void close_video_picture(VideoPipe& video) {
  if (video.picture_fd >= 0) close(video.picture_fd);
  video.picture_fd = -1;
}

void close_video_sound(VideoPipe& video) {
  if (video.sound_fd >= 0) close(video.sound_fd);
  video.sound_fd = -1;
}

bool finish_video(VideoPipe& video) {
  close_pipes(video);
  int status = 0;
  while (waitpid(video.pid, &status, 0) < 0 && errno == EINTR) {
  }
  video.pid = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    capture_log("ffmpeg failed with exit status %d.\n", WEXITSTATUS(status));
  else
    capture_log("ffmpeg was ended by a signal: %s.\n", strsignal(WTERMSIG(status)));
  return false;
}

void abort_video(VideoPipe& video) {
  close_pipes(video);
  if (video.pid <= 0) return;
  kill(video.pid, SIGTERM);
  int status = 0;
  while (waitpid(video.pid, &status, 0) < 0 && errno == EINTR) {
  }
  video.pid = -1;
}
