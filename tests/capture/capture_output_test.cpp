// The capture's files hold exactly what the demo's own code produces: each
// test opens the show in this process as every program does, steps it on the
// same virtual clock, and compares the built 8k624-capture program's PNG and
// WAV files with that, pixel index by pixel index and sample by sample.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "music/music.h"
#include "shell/show.h"

extern char** environ;

namespace {

constexpr VideoMode MODE = video_modes[0];
constexpr int WIDTH = MODE.w, HEIGHT = MODE.h;
constexpr int FPS = 24;  // 1000 / 24 is not whole: the clock truncates

using Pixels = std::vector<uint8_t>;  // rows of indices, no padding

// A fresh folder, removed with everything in it at the end of the test.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string name = (std::filesystem::temp_directory_path() / "capture-XXXXXX").string();
    dir = mkdtemp(name.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Runs the capture program with `arguments`; its exit status.
int run_capture(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), CAPTURE_PROGRAM);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The show opened in this process, as the capture opens it.
void open_reference(int rate) { ASSERT_TRUE(open_show(MODE, rate)); }

Pixels screen_pixels() {
  Pixels pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    const uint8_t* row = screen.pixels + y * screen.pitch;
    std::copy(row, row + WIDTH, pixels.begin() + y * WIDTH);
  }
  return pixels;
}

// Steps the show from its start at FPS and keeps the frames in `wanted`.
std::map<int, Pixels> reference_frames(const std::vector<int>& wanted) {
  std::map<int, Pixels> frames;
  const int last = *std::max_element(wanted.begin(), wanted.end());
  for (int k = 0; k <= last && !quit_requested; ++k) {
    step_frame(static_cast<uint32_t>(k * 1000 / FPS));
    if (std::find(wanted.begin(), wanted.end(), k) != wanted.end()) frames[k] = screen_pixels();
  }
  return frames;
}

struct DecodedPng {
  bool ok = false;
  int colour_type = -1, bit_depth = -1;
  std::vector<png_color> palette;
  Pixels pixels;  // empty unless the size is the one expected
};

// Reads a PNG with libpng's own reader, leaving palette indices as they are.
// Only plain data lives across the setjmp.
bool read_png_into(std::FILE* file, int width, int height, DecodedPng& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) out.palette.assign(colours, colours + count);
  if (png_get_image_width(png, info) == static_cast<png_uint_32>(width) &&
      png_get_image_height(png, info) == static_cast<png_uint_32>(height) &&
      png_get_rowbytes(png, info) == static_cast<std::size_t>(width)) {
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) png_read_row(png, out.pixels.data() + y * width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

DecodedPng read_png(const std::string& path, int width, int height) {
  DecodedPng decoded;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    decoded.ok = read_png_into(file, width, height, decoded);
    std::fclose(file);
  }
  return decoded;
}

// `frame` enlarged `scale` times by repeating each pixel.
Pixels enlarged(const Pixels& frame, int scale) {
  Pixels big(frame.size() * scale * scale);
  for (int y = 0; y < HEIGHT * scale; ++y)
    for (int x = 0; x < WIDTH * scale; ++x)
      big[static_cast<std::size_t>(y) * WIDTH * scale + x] = frame[(y / scale) * WIDTH + x / scale];
  return big;
}

void expect_png_holds(const std::string& path, const Pixels& expected, int scale = 1) {
  const DecodedPng png = read_png(path, WIDTH * scale, HEIGHT * scale);
  ASSERT_TRUE(png.ok) << path;
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 8);
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const Rgb c = palette_rgb[i];
    EXPECT_EQ(png.palette[i].red, c.r) << "index " << i;
    EXPECT_EQ(png.palette[i].green, c.g) << "index " << i;
    EXPECT_EQ(png.palette[i].blue, c.b) << "index " << i;
  }
  ASSERT_EQ(png.pixels.size(), expected.size()) << path;
  EXPECT_TRUE(png.pixels == expected) << path << " differs from the demo's frame";
}

// One time in each phase of the show, one of them between two frames.
struct StillCase {
  const char* seconds;
  int frame;  // the last frame at or before that time, at FPS
};
constexpr StillCase STILLS[] = {
    {"7.5", 180},     {"19.2", 460},  {"23.5", 564},   {"27.5", 660},
    {"38.02", 912},   {"55", 1320},   {"75.125", 1803}, {"88.4", 2121},
};

TEST(CaptureStill, EachPhaseMatchesTheFrameTheDemoDraws) {
  Scratch scratch;
  for (const StillCase& still : STILLS)
    ASSERT_EQ(run_capture({"-v0", "--fps", std::to_string(FPS), "--still", still.seconds,
                           "--png", scratch / (std::string(still.seconds) + ".png")}),
              0)
        << still.seconds;
  open_reference(44100);
  std::vector<int> wanted;
  for (const StillCase& still : STILLS) wanted.push_back(still.frame);
  const std::map<int, Pixels> frames = reference_frames(wanted);
  for (const StillCase& still : STILLS)
    expect_png_holds(scratch / (std::string(still.seconds) + ".png"), frames.at(still.frame));
  close_show();
}

// 15 s to 16 s crosses the first change of phase; at 24 frames per second
// that is frames 360 to 383, numbered from the start of the show. Each case
// writes them at one enlargement, on a number of worker threads.
struct RangeCase {
  const char* scale;
  const char* jobs;
};
constexpr RangeCase RANGES[] = {{"1", "3"}, {"3", "2"}};

TEST(CaptureFrames, RangeIsEveryFrameOfTheSpanNumberedFromTheStart) {
  Scratch scratch;
  for (const RangeCase& range : RANGES)
    ASSERT_EQ(run_capture({"-v0", "--fps", std::to_string(FPS), "--from", "15", "--to", "16",
                           "--scale", range.scale, "--jobs", range.jobs, "--frames",
                           scratch / range.scale}),
              0);
  std::vector<int> wanted;
  for (int k = 360; k < 384; ++k) wanted.push_back(k);
  open_reference(44100);
  const std::map<int, Pixels> frames = reference_frames(wanted);
  for (const RangeCase& range : RANGES) {
    const std::string dir = scratch / range.scale;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, wanted.size());
    const int scale = std::stoi(range.scale);
    for (const int k : wanted) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06d.png", k);
      expect_png_holds(dir + name, enlarged(frames.at(k), scale), scale);
    }
  }
  close_show();
}

std::vector<int16_t> read_wav(const std::string& path, SF_INFO& info) {
  std::vector<int16_t> samples;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return samples;
  samples.resize(static_cast<std::size_t>(info.frames));
  samples.resize(static_cast<std::size_t>(
      sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
  sf_close(file);
  return samples;
}

// 1.25 s at 22050 Hz falls between two samples: the file starts at sample
// 27562 of the stream and ends before sample 55125 (2.5 s).
TEST(CaptureWav, HoldsExactlyTheMixerSamplesOfTheSpan) {
  constexpr int RATE = 22050, FIRST = 27562, END = 55125;
  Scratch scratch;
  const std::string path = scratch / "span.wav";
  ASSERT_EQ(run_capture({"-s22050", "--from", "1.25", "--to", "2.5", "--wav", path}), 0);
  SF_INFO info{};
  const std::vector<int16_t> written = read_wav(path, info);
  EXPECT_EQ(info.samplerate, RATE);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(written.size(), static_cast<std::size_t>(END - FIRST));

  // The stream from the start, in uneven requests.
  open_reference(RATE);
  std::vector<uint8_t> stream(2 * END);
  const int requests[] = {1000, 37, 5512, 2};
  std::size_t at = 0;
  for (int i = 0; at < stream.size(); ++i) {
    const std::size_t len = std::min<std::size_t>(2 * requests[i % 4], stream.size() - at);
    audio_callback(nullptr, stream.data() + at, static_cast<int>(len));
    at += len;
  }
  std::size_t mismatches = 0;
  for (int i = FIRST; i < END; ++i) {
    const auto expected = static_cast<int16_t>(stream[2 * i] | stream[2 * i + 1] << 8);
    mismatches += written[i - FIRST] != expected;
  }
  EXPECT_EQ(mismatches, 0u);
  close_show();
}

}  // namespace
