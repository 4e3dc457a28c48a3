// Temporary-then-rename output. The temporary name starts with a dot and
// ends with the final name's extension; the final rename refuses to replace a
// file that appeared meanwhile unless --force was given.
#include "tools/capture/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/capture/report.h"

namespace {

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of a file name, dot included; none for a leading dot only.
std::string extension_of(const std::string& base) {
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
}

// mkstemps() creates files readable by the owner alone; give the new file
// the permissions an ordinary creation would have.
void apply_umask(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// Moves the finished file to its name; without `force` an existing file wins.
int rename_into_place(const std::string& from, const std::string& to, bool force) {
  if (force) return std::rename(from.c_str(), to.c_str());
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the no-replace rename still refuse a link over a file.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

}  // namespace

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool check_output_path(const std::string& path, bool force) {
  if (path.back() == '/') {
    capture_log("'%s' names a folder, not a file.\n", path.c_str());
    return false;
  }
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!force) {
    capture_log("'%s' exists; give --force to overwrite it.\n", path.c_str());
    return false;
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    capture_log("'%s' exists and is not a file.\n", path.c_str());
    return false;
  }
  return true;
}

bool prepare_output_dir(const std::string& dir, bool& created) {
  created = false;
  struct stat info{};
  if (stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    capture_log("'%s' is not a folder.\n", dir.c_str());
    return false;
  }
  if (mkdir(dir.c_str(), 0777) != 0) {
    capture_log("Can't create the folder '%s': %s.\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  created = true;
  return true;
}

bool open_output(OutputFile& file, const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string base = base_of(path);
  const std::string extension = extension_of(base);
  const std::string stem = base.substr(0, base.size() - extension.size());
  std::string name = folder + "/." + stem + "-XXXXXX" + extension;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkostemps(buffer.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd < 0) {
    capture_log("Can't write into the folder '%s': %s.\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  apply_umask(fd);
  file.path = path;
  file.temp_path = buffer.data();
  file.fd = fd;
  return true;
}

bool write_output(OutputFile& file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(file.fd, bytes, size);
    if (written < 0 && errno == EINTR && !capture_interrupted) continue;
    if (written <= 0) {
      capture_log("Can't write '%s': %s.\n", file.path.c_str(),
                  written < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool commit_output(OutputFile& file, bool force) {
  const int fd = file.fd;
  file.fd = -1;
  if (fd >= 0 && close(fd) != 0) {
    capture_log("Can't write '%s': %s.\n", file.path.c_str(), std::strerror(errno));
    discard_output(file);
    return false;
  }
  if (rename_into_place(file.temp_path, file.path, force) != 0) {
    const int error = errno;
    if (error == EEXIST)
      capture_log("'%s' appeared while rendering; it was kept.\n", file.path.c_str());
    else
      capture_log("Can't write '%s': %s.\n", file.path.c_str(), std::strerror(error));
    discard_output(file);
    return false;
  }
  file.temp_path.clear();
  return true;
}

void discard_output(OutputFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.temp_path.empty()) unlink(file.temp_path.c_str());
  file.temp_path.clear();
}
