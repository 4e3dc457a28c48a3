// The sound file: 16-bit mono PCM WAV through libsndfile, written into a
// temporary output file that is renamed into place once complete.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/capture/output_files.h"

struct WavFile {
  OutputFile out;
  SNDFILE* sound = nullptr;
};

// Creates the temporary file and its WAV header at `rate`; logs on failure.
bool open_wav(WavFile& wav, const std::string& path, int rate);
// Appends `count` samples; logs and returns false on failure.
bool write_wav(WavFile& wav, const int16_t* samples, std::size_t count);
// Finishes the header and moves the file to its name; logs on failure.
bool commit_wav(WavFile& wav, bool force);
// Drops the file, finished or not.
void discard_wav(WavFile& wav);
