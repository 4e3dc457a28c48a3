// libsndfile writes through the file's descriptor, which it does not own:
// creating and closing it stay with the output-file code.
#include "tools/capture/wav_file.h"

#include <unistd.h>

#include "base/log.h"
#include "tools/capture/output_files.h"

bool open_wav(WavFile& wav, const std::string& path, const std::string& shown, int rate) {
  std::string error;
  wav.shown = shown;
  wav.fd = create_new_file(path, shown, error);
  if (wav.fd < 0) {
    demo_log("%s", error.c_str());
    return false;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  wav.sound = sf_open_fd(wav.fd, SFM_WRITE, &info, SF_FALSE);
  if (!wav.sound) {
    demo_log("Can't write '%s': %s.\n", shown.c_str(), sf_strerror(nullptr));
    discard_wav(wav);
    return false;
  }
  return true;
}

bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count) {
  const auto wanted = static_cast<sf_count_t>(count);
  if (sf_write_short(wav.sound, samples, wanted) == wanted) return true;
  demo_log("Can't write '%s': %s.\n", wav.shown.c_str(), sf_strerror(wav.sound));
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
    demo_log("Can't write '%s': %s.\n", wav.shown.c_str(), text.c_str());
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
