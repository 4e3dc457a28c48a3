// libsndfile writes through the temporary file's descriptor, which it does
// not own: closing and renaming stay with the output-file code.
#include "tools/capture/wav_file.h"

#include "tools/capture/report.h"

bool open_wav(WavFile& wav, const std::string& path, int rate) {
  if (!open_output(wav.out, path)) return false;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  wav.sound = sf_open_fd(wav.out.fd, SFM_WRITE, &info, SF_FALSE);
  if (!wav.sound) {
    capture_log("Can't write '%s': %s.\n", path.c_str(), sf_strerror(nullptr));
    discard_output(wav.out);
    return false;
  }
  return true;
}

bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count) {
  const auto wanted = static_cast<sf_count_t>(count);
  if (sf_write_short(wav.sound, samples, wanted) == wanted) return true;
  capture_log("Can't write '%s': %s.\n", wav.out.path.c_str(), sf_strerror(wav.sound));
  return false;
}

bool commit_wav(WavFile& wav, bool force) {
  // Closing rewrites the header with the final length: that write can fail too.
  sf_write_sync(wav.sound);
  const int error = sf_error(wav.sound);
  std::string text = sf_strerror(wav.sound);
  const int closed = sf_close(wav.sound);
  wav.sound = nullptr;
  if (error == SF_ERR_NO_ERROR && closed != 0) text = sf_error_number(closed);
  if (error != SF_ERR_NO_ERROR || closed != 0) {
    capture_log("Can't write '%s': %s.\n", wav.out.path.c_str(), text.c_str());
    discard_output(wav.out);
    return false;
  }
  return commit_output(wav.out, force);
}

void discard_wav(WavFile& wav) {
  if (wav.sound) sf_close(wav.sound);
  wav.sound = nullptr;
  discard_output(wav.out);
}
