// libsndfile writes through the file's descriptor, which it does not own:
// creating and closing it stay with the output-file code.
#include "tools/capture/wav_file.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "tools/capture/output_files.h"
#include "tools/capture/test_hold.h"

namespace {

constexpr std::string_view SYSTEM_ERROR = "System error : ";
constexpr int64_t PLAIN_HEADER_BYTES = 44;  // RIFF, fmt and data headers, as libsndfile writes them
// The RIFF size field counts every byte but its own eight.
constexpr int64_t PLAIN_WAV_LIMIT = int64_t{UINT32_MAX} + 8;

int64_t plain_wav_limit() { return test_wav_limit(PLAIN_WAV_LIMIT); }

// libsndfile's own text, without the full stop that some of it ends in, and
// a system error as the system words it.
std::string sound_library_text(const char* text) {
  std::string sentence = text ? text : "unknown error";
  if (sentence.starts_with(SYSTEM_ERROR)) sentence.erase(0, SYSTEM_ERROR.size());
  while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
    sentence.pop_back();
  return sentence;
}

}  // namespace

int64_t plain_wav_bytes(int64_t samples) { return PLAIN_HEADER_BYTES + 2 * samples; }

bool needs_rf64(int64_t samples) { return plain_wav_bytes(samples) > plain_wav_limit(); }

bool open_wav(WavFile& wav, int folder_fd, const std::string& name, const std::string& shown,
              int rate, int64_t samples) {
  std::string error;
  wav.shown = shown;
  wav.fd = create_new_file(folder_fd, name, shown, error);
  if (wav.fd < 0) {
    demo_log("%s", error.c_str());
    return false;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  wav.rf64 = needs_rf64(samples);
  info.format = (wav.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  wav.sound = sf_open_fd(wav.fd, SFM_WRITE, &info, SF_FALSE);
  if (!wav.sound) {
    demo_log("Can't write '%s': %s.\n", shown.c_str(),
             sound_library_text(sf_strerror(nullptr)).c_str());
    discard_wav(wav);
    return false;
  }
  return true;
}

bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count) {
  const auto wanted = static_cast<sf_count_t>(count);
  if (sf_write_short(wav.sound, samples, wanted) == wanted) return true;
  demo_log("Can't write '%s': %s.\n", wav.shown.c_str(),
           sound_library_text(sf_strerror(wav.sound)).c_str());
  return false;
}

bool finish_wav(WavFile& wav) {
  // Closing rewrites the header with the final length: that write can fail too.
  sf_write_sync(wav.sound);
  const int error = sf_error(wav.sound);
  std::string text = sf_strerror(wav.sound);
  const int closed = sf_close(wav.sound);
  wav.sound = nullptr;
  if (error == SF_ERR_NO_ERROR && closed != 0) text = sf_error_number(closed);
  std::string close_error;
  const int fd = wav.fd;
  wav.fd = -1;
  if (error != SF_ERR_NO_ERROR || closed != 0) {
    close(fd);
    demo_log("Can't write '%s': %s.\n", wav.shown.c_str(), sound_library_text(text.c_str()).c_str());
    return false;
  }
  if (!close_new_file(fd, wav.shown, close_error)) {
    demo_log("%s", close_error.c_str());
    return false;
  }
  return true;
}

void discard_wav(WavFile& wav) {
  if (wav.sound) sf_close(wav.sound);
  wav.sound = nullptr;
  if (wav.fd >= 0) close(wav.fd);
  wav.fd = -1;
}
