// Staged output: the stage is made with mkdtemp (only we may enter it), new
// files are created in it with O_EXCL, and the final moves use a rename that
// never replaces; the one file a move may replace is first renamed aside, so
// that every step can be undone by another rename.
#include "tools/capture/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

constexpr const char* STAGE_PATTERN = "/.8k624-capture-XXXXXX";
constexpr const char* REPLACED = "replaced";

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string text = real;
  std::free(real);
  return text;
}

// Moves `from` to `to` unless something is already at `to`.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the no-replace rename still refuse a link over a file.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

std::string reason(const char* what, const std::string& shown, int error) {
  return std::string(what) + " '" + shown + "': " + std::strerror(error) + ".\n";
}

// Undoes moves[0..count) in reverse: each placed file back into its stage,
// each file set aside back in its place.
void undo_moves(std::vector<PendingMove>& moves, std::size_t count) {
  while (count-- > 0) {
    PendingMove& move = moves[count];
    if (move.placed && std::rename(move.to.c_str(), move.from.c_str()) == 0) move.placed = false;
    if (move.backed_up && !move.placed && rename_no_replace(move.backup, move.to) == 0)
      move.backed_up = false;
    if (move.backed_up)
      demo_log("The earlier '%s' is kept as '%s'.\n", move.shown.c_str(), move.backup.c_str());
  }
}

// Sets aside the regular file at move.to; false (logged) when that is not
// allowed or fails.
bool set_aside(PendingMove& move, bool force) {
  struct stat info{};
  if (lstat(move.to.c_str(), &info) != 0) return true;
  if (!force || !S_ISREG(info.st_mode)) {
    demo_log("'%s' appeared while rendering; it was kept.\n", move.shown.c_str());
    return false;
  }
  if (rename_no_replace(move.to, move.backup) != 0) {
    demo_log("%s", reason("Can't replace", move.shown, errno).c_str());
    return false;
  }
  move.backed_up = true;
  return true;
}

bool place(PendingMove& move) {
  if (rename_no_replace(move.from, move.to) == 0) {
    move.placed = true;
    return true;
  }
  if (errno == EEXIST)
    demo_log("'%s' appeared while rendering; it was kept.\n", move.shown.c_str());
  else
    demo_log("%s", reason("Can't write", move.shown, errno).c_str());
  return false;
}

}  // namespace

OutputTarget inspect_output(const std::string& given) {
  OutputTarget target;
  target.given = given;
  std::string path = given;
  struct stat info{};
  if (given.back() == '/') {
    target.kind = TARGET_OTHER;
  } else if (lstat(given.c_str(), &info) == 0) {
    struct stat followed{};
    const bool link = S_ISLNK(info.st_mode);
    const bool regular = link ? stat(given.c_str(), &followed) == 0 && S_ISREG(followed.st_mode)
                              : S_ISREG(info.st_mode);
    target.kind = regular ? TARGET_FILE : TARGET_OTHER;
    if (link && regular) path = resolved(given);
    if (link && stat(given.c_str(), &followed) == 0) info = followed;
    target.file_device = info.st_dev;
    target.file_inode = info.st_ino;
  }
  target.folder = folder_of(path);
  target.name = base_of(path);
  struct stat folder{};
  if (stat(target.folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
    target.folder_found = true;
    target.folder_device = folder.st_dev;
    target.folder_inode = folder.st_ino;
  }
  return target;
}

std::string target_path(const OutputTarget& target) {
  return target.folder == "/" ? "/" + target.name : target.folder + "/" + target.name;
}

bool same_target(const OutputTarget& a, const OutputTarget& b) {
  if (a.kind != TARGET_MISSING && b.kind != TARGET_MISSING && a.file_device == b.file_device &&
      a.file_inode == b.file_inode)
    return true;
  return a.folder_found && b.folder_found && a.folder_device == b.folder_device &&
         a.folder_inode == b.folder_inode && a.name == b.name;
}

bool check_replaceable(const OutputTarget& target, bool force) {
  const char* given = target.given.c_str();
  if (target.kind == TARGET_MISSING) return true;
  if (target.kind == TARGET_OTHER) {
    if (target.given.back() == '/')
      demo_log("'%s' names a folder, not a file.\n", given);
    else
      demo_log("'%s' is not a regular file; only regular files are written or replaced.\n",
               given);
    return false;
  }
  if (!force) {
    demo_log("'%s' exists; give --force to overwrite it.\n", given);
    return false;
  }
  if (faccessat(AT_FDCWD, target.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    demo_log("%s", reason("Can't replace", target.given, errno).c_str());
    return false;
  }
  struct stat folder{}, file{};
  const uid_t me = geteuid();
  if (stat(target.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && me != 0 &&
      folder.st_uid != me && stat(target_path(target).c_str(), &file) == 0 && file.st_uid != me) {
    demo_log("Can't replace '%s': it belongs to another user in a sticky folder.\n", given);
    return false;
  }
  return true;
}

bool create_stage(StageFolder& stage, const OutputTarget& target) {
  std::string pattern = (target.folder == "/" ? "" : target.folder) + STAGE_PATTERN;
  if (!mkdtemp(pattern.data())) {
    demo_log("Can't write into the folder '%s': %s.\n", target.folder.c_str(),
             std::strerror(errno));
    return false;
  }
  stage.folder = target.folder;
  stage.path = pattern;
  stage.folder_device = target.folder_device;
  stage.folder_inode = target.folder_inode;
  if (mkdir(staged_path(stage, REPLACED).c_str(), 0700) != 0) {
    demo_log("Can't write into the folder '%s': %s.\n", target.folder.c_str(),
             std::strerror(errno));
    remove_stage(stage);
    return false;
  }
  return true;
}

std::string staged_path(const StageFolder& stage, const std::string& name) {
  return stage.path + "/" + name;
}

void remove_stage(StageFolder& stage) {
  if (stage.path.empty()) return;
  if (DIR* folder = opendir(stage.path.c_str())) {
    const int fd = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
      struct stat info{};
      if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
        unlinkat(fd, entry->d_name, 0);
    }
    closedir(folder);
  }
  rmdir(staged_path(stage, REPLACED).c_str());  // only when empty: nothing old is lost
  rmdir(stage.path.c_str());
  stage.path.clear();
}

int create_new_file(const std::string& path, const std::string& shown, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) error = reason("Can't write", shown, errno);
  return fd;
}

bool write_all(int fd, const void* data, std::size_t size, const std::string& shown,
               std::string& error) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? reason("Can't write", shown, errno)
                          : "Can't write '" + shown + "': nothing written.\n";
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool close_new_file(int fd, const std::string& shown, std::string& error) {
  if (close(fd) == 0) return true;
  error = reason("Can't write", shown, errno);
  return false;
}

bool write_new_file(const std::string& path, const std::string& shown, const void* data,
                    std::size_t size, std::string& error) {
  const int fd = create_new_file(path, shown, error);
  if (fd < 0) return false;
  const bool written = write_all(fd, data, size, shown, error);
  std::string close_error;
  const bool closed = close_new_file(fd, shown, close_error);
  if (written && closed) return true;
  if (written) error = close_error;
  unlink(path.c_str());
  return false;
}

PendingMove move_into_place(const StageFolder& stage, const OutputTarget& target) {
  PendingMove move;
  move.from = staged_path(stage, target.name);
  move.to = target_path(target);
  move.backup = staged_path(stage, std::string(REPLACED) + "/" + target.name);
  move.shown = target.given;
  return move;
}

bool put_in_place(std::vector<PendingMove>& moves, bool force) {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (set_aside(moves[i], force) && place(moves[i])) continue;
    undo_moves(moves, i + 1);
    return false;
  }
  for (PendingMove& move : moves)
    if (move.backed_up) unlink(move.backup.c_str());
  return true;
}
