// Listening as a person would: ten seconds of the song go to a WAV file in the
// build directory, and sox, an independent reader, says whether it is sound at
// all, whether it is clipped throughout, and where its pitches lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/music.h"
#include "unit/music_render.h"

namespace {

constexpr int RATE = 44100;

void put_u32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put_u16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// A 16-bit mono PCM WAV: the 44-byte header, then the samples little-endian.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const auto data_bytes = static_cast<uint32_t>(2 * samples.size());
  std::fwrite("RIFF", 1, 4, f);
  put_u32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);  // size of the format chunk
  put_u16(f, 1);   // PCM
  put_u16(f, 1);   // mono
  put_u32(f, static_cast<uint32_t>(rate));
  put_u32(f, static_cast<uint32_t>(2 * rate));  // bytes per second
  put_u16(f, 2);                                // bytes per frame
  put_u16(f, 16);                               // bits per sample
  std::fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  for (const int16_t s : samples) put_u16(f, static_cast<uint16_t>(s));
  return std::fclose(f) == 0;
}

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Everything sox prints (it reports on the error stream).
std::string sox(const std::string& arguments) {
  const std::string command = "sox " + arguments + " 2>&1";
  std::string text;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, got);
    pclose(p);
  }
  return text;
}

// The number after `label` in sox's report (with its k or M suffix applied),
// or NaN if it is missing.
double reported(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  std::istringstream rest(text.substr(at + label.size()));
  double value = std::nan("");
  rest >> value;
  const int suffix = rest.peek();
  if (suffix == 'k') value *= 1e3;
  if (suffix == 'M') value *= 1e6;
  return value;
}

// Centres the song on zero: its silent level is 16384, half of full scale.
const std::string CENTRED = " vol 0.5 dcshift -0.25";

// The strongest frequency in [low, high) Hz of the audio between `start` and
// `start` + `length` seconds, from sox's 4096-point power spectrum (summed
// over the windows it prints), with the song centred first.
double strongest_frequency(const std::string& path, double start, double length, double low,
                           double high) {
  std::ostringstream arguments;
  arguments << path << " -n trim " << start << " " << length << CENTRED << " stat -freq";
  std::istringstream lines(sox(arguments.str()));
  std::map<double, double> power;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double frequency = 0.0;
    double p = 0.0;
    if (fields >> frequency >> p && frequency >= low && frequency < high) power[frequency] += p;
  }
  double best = std::nan("");
  double best_power = -1.0;
  for (const auto& [frequency, p] : power)
    if (p > best_power) best = frequency, best_power = p;
  return best;
}

using Listen = Music;

TEST_F(Listen, TenSecondsSoundLikeTheSong) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(start_music(RATE));
  const std::vector<int16_t> song = render(10 * RATE, 2756);
  const std::string path = "music_listen_44100.wav";
  ASSERT_TRUE(write_wav(path, song, RATE));

  const std::string stats = sox(path + " -n stats");
  const std::string centred = sox(path + " -n" + CENTRED + " stats");
  SCOPED_TRACE(stats + centred);
  EXPECT_NEAR(reported(stats, "Length s"), 10.0, 0.001);
  // The song clips now and then at full scale, but not throughout.
  EXPECT_LT(reported(stats, "Pk count"), 0.1 * 10 * RATE);
  // It swings around its silent level, loudly, and no 50 ms window is quiet.
  EXPECT_NEAR(reported(centred, "DC offset"), 0.0, 0.05);
  EXPECT_GT(reported(centred, "RMS lev dB"), -24.0);
  EXPECT_GT(reported(centred, "RMS Tr dB"), -40.0);

  // The first row sounds bass note 7: 1498 * 1024 / 44100 = 34 phase units
  // per sample of 32768, a sawtooth of 34 * 44100 / 32768 = 45.8 Hz; from
  // block 2 (7.68 s) the same row sounds note 12, 46 units, 61.9 Hz. Bins of
  // the 4096-point spectrum are 10.8 Hz wide.
  EXPECT_NEAR(strongest_frequency(path, 0.0, 0.12, 20.0, 150.0), 45.8, 11.0);
  EXPECT_NEAR(strongest_frequency(path, 7.68, 0.12, 20.0, 150.0), 61.9, 11.0);
  // The drum sweeps down from about 256 Hz through its first quarter.
  const double drum = strongest_frequency(path, 0.0, 0.06, 150.0, 400.0);
  EXPECT_GT(drum, 180.0);
  EXPECT_LT(drum, 270.0);
}

}  // namespace
