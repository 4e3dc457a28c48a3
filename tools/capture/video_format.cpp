// The containers the capture knows by extension, with the codecs it picks in
// each, and ffprobe's reading of a finished file. A container not in the
// table gets ffmpeg's own codecs for its name and cannot be lossless.
//
// The small and 4:4:4 pictures are converted to YUV with the BT.709 matrix
// in the limited range and tagged so; the lossless ones stay RGB and are
// tagged as such. GIF takes the palette indices as they are.
#include "tools/capture/video_format.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "base/log.h"
#include "tools/capture/child_process.h"
#include "tools/capture/signals.h"

namespace {

constexpr int POLL_MS = 100;  // an upper bound on noticing a signal that slips past EINTR

struct Container {
  const char* extension;
  const char* muxer;  // given with -f, or nullptr: ffmpeg's choice from the name
  bool holds_sound;
  bool always_exact;  // every quality gets the exact picture
  const char* video_codec;  // small and 4:4:4; nullptr: the container's default
  std::array<const char*, 4> video_options;
  const char* sound_codec;  // nullptr: the container's default
  const char* exact_codec;  // lossless; nullptr: none known in this container
  const char* exact_pixel_format;  // nullptr: the palette indices as they are
  std::array<const char*, 2> exact_options;
  const char* exact_sound_codec;  // nullptr: as for the other qualities
};

constexpr Container MP4_LIKE{".mp4", nullptr, true, false, nullptr, {}, nullptr,
                             "libx264rgb", "rgb24", {"-qp", "0"}, "alac"};
constexpr Container MATROSKA_LIKE{".mkv", nullptr, true, false, nullptr, {}, nullptr,
                                  "ffv1", "bgr0", {"-level", "3"}, "flac"};
constexpr Container APNG{".apng", "apng", false, true, nullptr, {}, nullptr,
                         "apng", "rgb24", {}, nullptr};

constexpr Container with_extension(Container container, const char* extension) {
  container.extension = extension;
  return container;
}

constexpr std::array<Container, 10> CONTAINERS{{
    MP4_LIKE,
    with_extension(MP4_LIKE, ".m4v"),
    with_extension(MP4_LIKE, ".mov"),
    MATROSKA_LIKE,
    // PCM: AVI has no way to say that MP3's encoder delay is not sound, and
    // ffmpeg delays the picture by it instead.
    {".avi", nullptr, true, false, nullptr, {}, "pcm_s16le", "ffv1", "bgr0", {"-level", "3"},
     nullptr},
    // libvpx-vp9's own default quality, stated so that it does not warn; and
    // Vorbis, which takes any rate, where Opus would resample to 48000 Hz.
    {".webm", nullptr, true, false, "libvpx-vp9", {"-crf", "32", "-b:v", "0"}, "libvorbis",
     "libvpx-vp9", "gbrp", {"-lossless", "1"}, nullptr},
    // GIF takes the indices with the palette; APNG gets RGB, which every
    // reader composes exactly, where its palette frames come back altered.
    {".gif", nullptr, false, true, nullptr, {}, nullptr, "gif", nullptr, {}, nullptr},
    APNG,
    with_extension(APNG, ".png"),
    {".y4m", nullptr, false, false, nullptr, {}, nullptr, nullptr, nullptr, {}, nullptr},
}};

constexpr const char* YUV_TAGS[] = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                    "-color_trc", "bt709", "-color_range", "tv"};
constexpr const char* RGB_TAGS[] = {"-colorspace", "rgb", "-color_primaries", "bt709",
                                    "-color_trc", "iec61966-2-1", "-color_range", "pc"};

std::string lower_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const Container* find_container(const std::string& path) {
  const std::string extension = lower_extension(path);
  for (const Container& container : CONTAINERS)
    if (extension == container.extension) return &container;
  return nullptr;
}

void add(std::vector<std::string>& arguments, std::initializer_list<const char*> words) {
  for (const char* word : words)
    if (word) arguments.emplace_back(word);
}

template <std::size_t N>
void add_all(std::vector<std::string>& arguments, const std::array<const char*, N>& words) {
  for (const char* word : words)
    if (word) arguments.emplace_back(word);
}

template <std::size_t N>
void add_all(std::vector<std::string>& arguments, const char* const (&words)[N]) {
  arguments.insert(arguments.end(), words, words + N);
}

void add_yuv_picture(std::vector<std::string>& arguments, const Container* container,
                     VideoQuality quality) {
  const char* chroma = quality == QUALITY_444 ? "yuv444p" : "yuv420p";
  arguments.emplace_back("-vf");
  arguments.push_back(std::string("format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=") +
                      chroma);
  if (container && container->video_codec) add(arguments, {"-c:v", container->video_codec});
  if (container) add_all(arguments, container->video_options);
  add_all(arguments, YUV_TAGS);
}

// The indices go to RGB first, whatever the codec takes: ffmpeg's direct
// conversions from a palette to planar RGB are not all exact.
void add_exact_picture(std::vector<std::string>& arguments, const Container& container) {
  add(arguments, {"-c:v", container.exact_codec});
  if (!container.exact_pixel_format) return;
  arguments.emplace_back("-vf");
  arguments.push_back(std::string("format=rgb24,format=") + container.exact_pixel_format);
  add_all(arguments, container.exact_options);
  add_all(arguments, RGB_TAGS);
}

bool read_number(const std::map<std::string, std::string>& fields, const char* key,
                 int64_t& number) {
  const auto found = fields.find(key);
  if (found == fields.end()) return false;
  char* end = nullptr;
  number = std::strtoll(found->second.c_str(), &end, 10);
  return end != found->second.c_str() && *end == '\0';
}

// One line of ffprobe's compact output: key=value fields between '|'.
std::map<std::string, std::string> read_fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find('|', start);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(start, end - start);
    const std::size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

struct PacketTime {
  int64_t stream = 0;
  double seconds = 0;
};

// ffprobe's lines, sorted out: the streams into `facts` (a stream that
// ffprobe lists again under its program, as MPEG-TS has it, counts once),
// the packets' times into `times`.
struct ProbeReading {
  std::set<int64_t> streams_seen;
  int64_t video_index = -1;
  std::vector<PacketTime> times;
};

void note_packet(const std::map<std::string, std::string>& fields, ProbeReading& reading) {
  int64_t stream = 0;
  const auto time = fields.find("pts_time");
  if (!read_number(fields, "stream_index", stream) || time == fields.end()) return;
  reading.times.push_back({stream, std::strtod(time->second.c_str(), nullptr)});
}

void note_stream(const std::map<std::string, std::string>& fields, ProbeReading& reading,
                 VideoFacts& facts) {
  const auto type = fields.find("codec_type");
  int64_t index = 0;
  if (type == fields.end()) {
    note_packet(fields, reading);
    return;
  }
  if (!read_number(fields, "index", index) || !reading.streams_seen.insert(index).second) return;
  if (type->second == "video" && facts.video_streams == 0) reading.video_index = index;
  const std::string codec = fields.count("codec_name") ? fields.at("codec_name") : "?";
  int64_t number = 0;
  if (type->second == "video") {
    if (facts.video_streams++ > 0) return;
    facts.video_codec = codec;
    facts.pixel_format = fields.count("pix_fmt") ? fields.at("pix_fmt") : "?";
    if (read_number(fields, "nb_read_packets", number)) facts.frames = number;
    if (read_number(fields, "width", number)) facts.width = static_cast<int>(number);
    if (read_number(fields, "height", number)) facts.height = static_cast<int>(number);
  } else if (type->second == "audio") {
    if (facts.sound_streams++ > 0) return;
    facts.sound_codec = codec;
    if (read_number(fields, "sample_rate", number)) facts.sample_rate = static_cast<int>(number);
  }
}

// ffprobe's standard output and error stream, whole, read side by side so
// that neither fills while the other is read; false when the run is
// interrupted.
bool read_all(int out_fd, int error_fd, std::string& out, std::string& errors) {
  std::array<pollfd, 2> waits{{{out_fd, POLLIN, 0}, {error_fd, POLLIN, 0}}};
  std::array<std::string*, 2> texts{&out, &errors};
  std::array<char, 4096> chunk{};
  while (waits[0].fd >= 0 || waits[1].fd >= 0) {
    if (capture_interrupted) return false;
    if (poll(waits.data(), waits.size(), POLL_MS) < 0 && errno != EINTR) return false;
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].fd < 0 || !waits[i].revents) continue;
      const ssize_t got = read(waits[i].fd, chunk.data(), chunk.size());
      if (got > 0) texts[i]->append(chunk.data(), static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) waits[i].fd = -1;
    }
  }
  return true;
}

// Every `from` in `text` replaced by `to`.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ffprobe's own lines, each behind its name, the file called by the user's
// name for it rather than by where it waits.
void log_probe_errors(const std::string& errors, const std::string& name,
                      const std::string& shown) {
  const std::string named = replaced_all(errors, "file:" + name, shown);
  std::size_t start = 0;
  while (start < named.size()) {
    std::size_t end = named.find('\n', start);
    if (end == std::string::npos) end = named.size();
    if (end > start) demo_log("ffprobe: %s\n", named.substr(start, end - start).c_str());
    start = end + 1;
  }
}

}  // namespace

bool lossless_known(const std::string& path) {
  const Container* container = find_container(path);
  return container && container->exact_codec;
}

bool choose_video_format(const std::string& path, VideoQuality quality, bool no_sound,
                         VideoFormat& format) {
  const Container* container = find_container(path);
  format = {};
  format.sound = !no_sound && (!container || container->holds_sound);
  std::vector<std::string>& arguments = format.arguments;
  if (container && container->muxer) add(arguments, {"-f", container->muxer});
  format.exact = quality == QUALITY_LOSSLESS || (container && container->always_exact);
  if (!format.exact)
    add_yuv_picture(arguments, container, quality);
  else if (container && container->exact_codec)
    add_exact_picture(arguments, *container);
  else
    return false;
  if (format.sound && container) {
    const char* sound_codec = quality == QUALITY_LOSSLESS && container->exact_sound_codec
                                  ? container->exact_sound_codec
                                  : container->sound_codec;
    if (sound_codec) add(arguments, {"-c:a", sound_codec});
  }
  return true;
}

bool probe_video(const std::string& ffprobe, int folder_fd, const std::string& name,
                 const std::string& shown, bool with_times, VideoFacts& facts) {
  int out_read = -1, out_write = -1, error_read = -1, error_write = -1;
  if (!make_child_pipe(out_read, out_write, false, false)) return false;
  if (!make_child_pipe(error_read, error_write, false, false)) {
    close_descriptor(out_read);
    close_descriptor(out_write);
    return false;
  }
  std::string entries =
      "stream=index,codec_type,codec_name,pix_fmt,width,height,sample_rate,nb_read_packets";
  if (with_times) entries += ":packet=stream_index,pts_time";
  pid_t pid = start_child({ffprobe, "-v", "error", "-count_packets", "-show_entries", entries,
                           "-of", "compact=p=0", "file:" + name},
                          {{1, out_write}, {2, error_write}}, folder_fd);
  close_descriptor(out_write);
  close_descriptor(error_write);
  std::string text, errors;
  const bool read = pid > 0 && read_all(out_read, error_read, text, errors);
  close_descriptor(out_read);
  close_descriptor(error_read);
  if (pid <= 0) return false;
  if (!read) {
    kill_child(pid);
    return false;
  }
  std::string problem;
  const bool succeeded = wait_for_child(pid, "ffprobe", problem);
  log_probe_errors(errors, name, shown);
  if (!succeeded) {
    if (!problem.empty()) demo_log("%s", problem.c_str());
    return false;
  }
  facts = {};
  ProbeReading reading;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    note_stream(read_fields(text.substr(start, end - start)), reading, facts);
    start = end + 1;
  }
  for (const PacketTime& packet : reading.times)
    if (packet.stream == reading.video_index) facts.frame_times.push_back(packet.seconds);
  std::sort(facts.frame_times.begin(), facts.frame_times.end());
  return true;
}

// The first frame shown more than half a frame away from its time, as a
// message; "" when every one is in time.
std::string mistimed_frame(const VideoFacts& facts, int fps, const std::string& name) {
  const std::vector<double>& times = facts.frame_times;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double wanted = static_cast<double>(k) / fps;
    const double shown = times[k] - times[0];
    if (std::fabs(shown - wanted) <= 0.5 / fps) continue;
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(),
                  " would show frame %zu at %.3f s, not at %.3f s: its format does not keep "
                  "%d frames per second.\n",
                  k, shown, wanted, fps);
    return name + text.data();
  }
  return {};
}

std::string video_mismatch(const VideoFacts& facts, const VideoWanted& wanted,
                           const std::string& shown) {
  const std::string name = "'" + shown + "'";
  const auto number = [](int64_t n) { return std::to_string(n); };
  if (facts.video_streams != 1)
    return name + " would hold " + number(facts.video_streams) +
           " video streams, not one: its format is not for video.\n";
  if (facts.frames != wanted.frames)
    return name + " would hold " + number(facts.frames) + " frames where " +
           number(wanted.frames) +
           " were sent: its format does not keep every frame at this frame rate.\n";
  if (facts.width != wanted.width || facts.height != wanted.height)
    return name + " would hold " + number(facts.width) + "x" + number(facts.height) +
           " pictures, not " + number(wanted.width) + "x" + number(wanted.height) + ".\n";
  if (const std::string late = mistimed_frame(facts, wanted.fps, name); !late.empty())
    return late;
  if (wanted.sound && facts.sound_streams != 1)
    return name + " would hold no sound track; give --no-sound for a video without one.\n";
  if (wanted.sound && facts.sample_rate != wanted.rate)
    return name + " would hold the sound at " + number(facts.sample_rate) + " Hz, not at " +
           number(wanted.rate) +
           " Hz as asked: give another -s, another format (such as .mkv), or --no-sound.\n";
  if (!wanted.sound && facts.sound_streams != 0)
    return name + " would hold a sound track where none was asked for.\n";
  return {};
}

std::string describe_video(const VideoFacts& facts) {
  std::string text = facts.video_codec + " (" + facts.pixel_format + ")";
  if (facts.sound_streams > 0) return text + " with " + facts.sound_codec + " sound";
  return text + ", no sound";
}
