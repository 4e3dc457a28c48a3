// The sound file: 16-bit mono PCM WAV through libsndfile, written into the
// run's stage; moving it into place is left to the output files.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct WavFile {
  std::string shown;  // the user's name for it, for messages
  int fd = -1;
  SNDFILE* sound = nullptr;
  bool rf64 = false;  // the sizes of a plain WAV would not hold it
};

// The bytes of a plain WAV file of `samples` 16-bit mono samples.
int64_t plain_wav_bytes(int64_t samples);
// True when a plain WAV cannot hold `samples`: its sizes are 32-bit, so past
// 4 GiB the file is written as RF64, the same header with 64-bit sizes.
bool needs_rf64(int64_t samples);
// Creates `name` in the folder `folder_fd` with its header at `rate`, for `samples` samples; logs on
// failure.
bool open_wav(WavFile& wav, int folder_fd, const std::string& name, const std::string& shown,
              int rate, int64_t samples);
// Appends `count` samples; logs and returns false on failure.
bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count);
// Finishes the header with the final length and closes the file; logs on failure.
bool finish_wav(WavFile& wav);
// Closes the file, finished or not (the stage removes it).
void discard_wav(WavFile& wav);
