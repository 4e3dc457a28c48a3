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
};

// Creates `path` and its WAV header at `rate`; logs on failure.
bool open_wav(WavFile& wav, const std::string& path, const std::string& shown, int rate);
// Appends `count` samples; logs and returns false on failure.
bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count);
// Finishes the header with the final length and closes the file; logs on failure.
bool finish_wav(WavFile& wav);
// Closes the file, finished or not (the stage removes it).
void discard_wav(WavFile& wav);
