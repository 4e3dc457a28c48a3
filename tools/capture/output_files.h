// Output files written safely: each is written under a hidden temporary name
// beside its final one and renamed into place only when complete, so a
// failure or an interrupt leaves nothing behind and never half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct OutputFile {
  std::string path;       // the name the user gave
  std::string temp_path;  // where it is written until committed
  int fd = -1;            // open on temp_path until committed or discarded
};

// Refuses (with a message) a path that exists, unless `force` and it is a
// regular file; also a path ending in '/'.
bool check_output_path(const std::string& path, bool force);
// Makes sure `dir` is a folder, creating it (one level) if missing; sets
// `created` when it did. Logs and returns false otherwise.
bool prepare_output_dir(const std::string& dir, bool& created);
// Creates the temporary file for `path` (keeping its extension, so tools that
// read the format from the name still can); logs and returns false on failure.
bool open_output(OutputFile& file, const std::string& path);
// Writes all of `data`; logs (naming file.path) and returns false on failure.
bool write_output(OutputFile& file, const void* data, std::size_t size);
// Closes the file and moves it to its final name; overwrites only if `force`.
// On failure logs, removes the temporary file and returns false.
bool commit_output(OutputFile& file, bool force);
// Closes and removes the temporary file, if any.
void discard_output(OutputFile& file);
// The folder part of a path: "." for a bare name.
std::string folder_of(const std::string& path);
