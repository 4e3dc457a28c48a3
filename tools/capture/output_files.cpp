// Staged output: the stage is made with a fresh random name (only we may
// enter it) and worked in through descriptors alone, so that it is found
// wherever its folder is moved and the length of its path never matters;
// new files are created in it with O_EXCL, and the final moves use a rename
// that never replaces; the one file a move may replace is first renamed
// aside, so that every step can be undone by another rename.
#include "tools/capture/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/log.h"
#include "tools/capture/test_hold.h"

namespace {

// make_stage_folder builds names with this prefix and tidy_leftover_stages looks for it, so stages
// made under one prefix are not found by a run built with another.
constexpr std::string_view STAGE_PREFIX = ".8k624-capture-";
// Six letters drawn from 62 give about 56.8 billion names, so a clash is rare and the attempts
// below are seldom used up.
constexpr int STAGE_SUFFIX_LENGTH = 6;
constexpr int STAGE_ATTEMPTS = 100;
constexpr const char* OWNER = "owner";
constexpr const char* NEW = "new";
constexpr const char* TRIAL = "trial";
constexpr const char* OLD = "old";

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare "a.png" gives "." and "/a.png" gives "/", so the result can be opened as a folder in
// either case.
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

// The mount a file is reached through (0 where the kernel does not say).
uint64_t mount_of(int dir_fd, const char* path, int flags) {
  struct statx info{};
  // The call can succeed on a kernel that does not fill in the mount, so the mask is checked as
  // well. check_replaceable takes 0 as unknown and then skips its mount comparison.
  if (statx(dir_fd, path, flags, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
    return 0;
  return info.stx_mnt_id;
}

// The inode flags (immutable, append-only) of what `fd` is; 0 where unknown.
int inode_flags(int fd) {
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

int inode_flags_of(const std::string& path, bool folder) {
  // O_NONBLOCK keeps the open from waiting should the path be a pipe, and O_NOFOLLOW suits a file
  // path whose link inspect_output has already resolved. A path that can't be opened for reading
  // gives 0, so it counts as having no flags.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                        (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return 0;
  const int flags = inode_flags(fd);
  close(fd);
  return flags;
}

// Moves `from` to `to` unless something is already at `to`.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two errors mean that the flag is not supported here. Others, EEXIST among them, are the
  // real answer and go to the caller in errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without the no-replace rename still refuse a link over a file.
  if (linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return -1;
  // The new link already holds the file, so between the two calls it has both names and a run
  // stopped there loses nothing.
  unlinkat(from_dir, from.c_str(), 0);
  return 0;
}

std::string reason(const char* what, const std::string& shown, int error) {
  return std::string(what) + " '" + shown + "': " + std::strerror(error) + ".\n";
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The start time of process `pid` in clock ticks since boot; 0 if it is gone.
unsigned long long process_start(long pid) {
  std::array<char, 64> path{};
  std::snprintf(path.data(), path.size(), "/proc/%ld/stat", pid);
  FILE* file = std::fopen(path.data(), "re");
  if (!file) return 0;
  std::array<char, 1024> text{};
  // One byte is left unread in the zeroed array, so the text always ends in a zero for strrchr and
  // sscanf.
  const std::size_t got = std::fread(text.data(), 1, text.size() - 1, file);
  std::fclose(file);
  // Searching from the end passes over brackets and spaces in the name itself: in "12 (a) b) S 1"
  // the scan starts after the second bracket.
  const char* end = std::strrchr(text.data(), ')');  // the name may hold anything
  if (!got || !end) return 0;
  unsigned long long start = 0;
  // After the name: state, then 18 fields, then the start time.
  if (std::sscanf(end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d "
                           "%*d %*d %llu", &start) != 1)
    return 0;
  return start;
}

// Gives a line such as "4242 987654", which owner_running reads back. The start time is there
// because a process number is reused once its process has ended.
std::string owner_text() {
  return std::to_string(getpid()) + " " + std::to_string(process_start(getpid())) + "\n";
}

// Whether the run recorded in the stage `stage_fd` is still running; an
// owner that cannot be read counts as running, so nothing is taken from it.
bool owner_running(int stage_fd) {
  // A missing owner file may mean a run that has just made its stage, since make_stage_folder
  // creates the folder before fill_stage writes the owner. Counting it as running protects that
  // run.
  const int fd = openat(stage_fd, OWNER, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;
  std::array<char, 64> text{};
  const ssize_t got = read(fd, text.data(), text.size() - 1);
  close(fd);
  long pid = 0;
  unsigned long long start = 0;
  if (got <= 0 || std::sscanf(text.data(), "%ld %llu", &pid, &start) != 2 || pid <= 0)
    return true;
  // With "4242 987654" recorded, the run is alive only if process 4242 reports 987654 now. A later
  // process under the same number has another start time, and one that is gone gives 0.
  return process_start(pid) == start;
}

// Unlinks every file in `dir_fd`'s subfolder `sub`, and the subfolder when
// then empty; false when something stays.
bool empty_and_remove(int dir_fd, const char* sub) {
  const int fd = openat(dir_fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  // Once fdopendir succeeds the descriptor belongs to the stream and closedir closes it; it is
  // closed by hand only when fdopendir fails.
  if (DIR* folder = fdopendir(fd)) {
    while (const dirent* entry = readdir(folder)) {
      struct stat info{};
      // Links are judged as themselves, so a link is unlinked and what it points at is untouched.
      // Folders are skipped, which also passes over "." and "..".
      if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(info.st_mode))
        unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
  } else {
    close(fd);
  }
  // Removing a folder fails while it holds anything, so this result also reports entries that
  // could not be unlinked above.
  return unlinkat(dir_fd, sub, AT_REMOVEDIR) == 0;
}

bool folder_is_empty(int dir_fd, const char* sub) {
  const int fd = openat(dir_fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  DIR* folder = fdopendir(fd);
  // A folder that opens but can't be listed counts as not empty, which makes remove_leftover keep
  // the stage.
  if (!folder) {
    close(fd);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(folder))
    if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) empty = false;
  closedir(folder);
  return empty;
}

// Removes a stage that a run now gone left: its files, unless a replaced
// file waits in it, which is then the only copy of an earlier file.
bool remove_leftover(int folder_fd, const char* name) {
  const int fd = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Both folders are looked at before anything is deleted, so a stage that holds an earlier file
  // is kept whole, with its owner.
  const bool removable = folder_is_empty(fd, OLD) && folder_is_empty(fd, "replaced");
  if (removable) {
    for (const char* sub : {NEW, TRIAL, OLD, "replaced"}) empty_and_remove(fd, sub);
    // The owner goes after the subfolders: if this removal is itself cut short before here, the
    // stage still names a dead run and a later run can recognise it. Without an owner it would
    // count as running.
    unlinkat(fd, OWNER, 0);
  }
  close(fd);
  return removable && unlinkat(folder_fd, name, AT_REMOVEDIR) == 0;
}

// Resetting to -1 makes a second call harmless, which remove_stage relies on when a stage was only
// partly made.
void close_quietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int open_folder_at(int dir_fd, const char* name) {
  return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string random_suffix() {
  static constexpr std::string_view LETTERS =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once per process; later calls continue the sequence, so each retry in make_stage_folder
  // draws a new name.
  static std::mt19937_64 random{std::random_device{}()};
  std::string suffix;
  for (int i = 0; i < STAGE_SUFFIX_LENGTH; ++i) suffix += LETTERS[random() % LETTERS.size()];
  return suffix;
}

// Makes the hidden folder itself; false (errno set) on failure.
bool make_stage_folder(StageFolder& stage) {
  for (int attempt = 0; attempt < STAGE_ATTEMPTS; ++attempt) {
    stage.name = std::string(STAGE_PREFIX) + random_suffix();
    if (mkdirat(stage.folder_fd, stage.name.c_str(), 0700) == 0) {
      stage.fd = open_folder_at(stage.folder_fd, stage.name.c_str());
      if (stage.fd >= 0) return true;
      // The unlink below may change errno, and create_stage reports the error of the failed open.
      const int error = errno;
      unlinkat(stage.folder_fd, stage.name.c_str(), AT_REMOVEDIR);
      errno = error;
      return false;
    }
    // Only a name already taken is worth another try; a folder that can't be written would fail
    // the same way each time.
    if (errno != EEXIST) return false;
  }
  return false;
}

// Its owner and its three folders; false (errno set) on failure.
bool fill_stage(StageFolder& stage) {
  const std::string owner = owner_text();
  std::string error;
  // The owner is written before the subfolders are made, which keeps short the time in which the
  // stage exists without saying whose it is.
  if (!write_new_file(stage.fd, OWNER, OWNER, owner.data(), owner.size(), error)) return false;
  // Each descriptor is stored in the stage as soon as it is opened, so after a failure halfway
  // remove_stage can close and remove what was made so far.
  for (const auto& [name, fd] : {std::pair{NEW, &stage.new_fd}, std::pair{TRIAL, &stage.trial_fd},
                                 std::pair{OLD, &stage.old_fd}}) {
    if (mkdirat(stage.fd, name, 0700) != 0) return false;
    *fd = open_folder_at(stage.fd, name);
    if (*fd < 0) return false;
  }
  return true;
}

// Undoes moves[0..count) in reverse: each placed file back into its stage,
// each file set aside back in its place.
void undo_moves(std::vector<PendingMove>& moves, std::size_t count) {
  // A count of 3 visits moves 2, 1 and 0. The flags of each move tell how far it got, so a move
  // that was only half done can be passed in too.
  while (count-- > 0) {
    PendingMove& move = moves[count];
    const StageFolder& stage = *move.stage;
    if (move.placed &&
        renameat(stage.folder_fd, move.name.c_str(), stage.new_fd, move.name.c_str()) == 0)
      move.placed = false;
    // The earlier file returns only once the new one has left its place, and without replacing, so
    // a file that someone else has put there meanwhile is not overwritten.
    if (move.backed_up && !move.placed &&
        rename_no_replace(stage.old_fd, move.name, stage.folder_fd, move.name) == 0)
      move.backed_up = false;
    // The file could not be returned, so the user is told where it lies. remove_stage removes
    // `old` only when it is empty and therefore leaves this file there.
    if (move.backed_up)
      demo_log("The earlier '%s' is kept as '%s'.\n", move.shown.c_str(),
               (stage_place(stage) + "/" + OLD + "/" + move.name).c_str());
  }
}

// Sets aside the regular file at the move's place; false (logged) when that
// is not allowed or fails.
bool set_aside(PendingMove& move, bool force) {
  const StageFolder& stage = *move.stage;
  struct stat info{};
  // With nothing at the place there is nothing to set aside; `backed_up` stays false and an undo
  // has no earlier file to restore.
  if (fstatat(stage.folder_fd, move.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  // check_replaceable looked before the rendering, and the place may have changed since. Even with
  // `force`, a folder, link or device found here now is refused.
  if (!force || !S_ISREG(info.st_mode)) {
    demo_log("'%s' appeared while rendering; it was kept.\n", move.shown.c_str());
    return false;
  }
  if (rename_no_replace(stage.folder_fd, move.name, stage.old_fd, move.name) != 0) {
    demo_log("%s", reason("Can't replace", move.shown, errno).c_str());
    return false;
  }
  move.backed_up = true;
  return true;
}

bool place(PendingMove& move) {
  const StageFolder& stage = *move.stage;
  // The rename that never replaces covers the moment between set_aside and this call: a file
  // created in that gap gives EEXIST and is kept.
  if (rename_no_replace(stage.new_fd, move.name, stage.folder_fd, move.name) == 0) {
    move.placed = true;
    return true;
  }
  if (errno == EEXIST)
    demo_log("'%s' appeared while rendering; it was kept.\n", move.shown.c_str());
  else
    demo_log("%s", reason("Can't write", move.shown, errno).c_str());
  return false;
}

// What keeps a file, or the entries of a folder, from being replaced; "" if
// nothing does.
const char* fixed_by_flags(int flags) {
  if (flags & FS_IMMUTABLE_FL) return "immutable";
  if (flags & FS_APPEND_FL) return "append-only";
  return "";
}

}  // namespace

// `given` must not be empty, because its last character is read. For a link "pics/a.png" to
// "/data/b.png" the target becomes folder "/data" and name "b.png", so the stage is made beside
// the real file and the link survives the move.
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
    // A broken link passes lstat but fails stat, so it becomes TARGET_OTHER and is refused instead
    // of being taken for a missing file.
    const bool regular = link ? stat(given.c_str(), &followed) == 0 && S_ISREG(followed.st_mode)
                              : S_ISREG(info.st_mode);
    target.kind = regular ? TARGET_FILE : TARGET_OTHER;
    if (link && regular) path = resolved(given);
    // The identity recorded is that of what the link leads to, so same_target recognises one file
    // given both directly and through a link.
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
    target.folder_mount = mount_of(AT_FDCWD, target.folder.c_str(), 0);
  }
  if (target.kind == TARGET_FILE)
    target.file_mount = mount_of(AT_FDCWD, target_path(target).c_str(), AT_SYMLINK_NOFOLLOW);
  return target;
}

std::string target_path(const OutputTarget& target) {
  return target.folder == "/" ? "/" + target.name : target.folder + "/" + target.name;
}

bool same_target(const OutputTarget& a, const OutputTarget& b) {
  // Inode numbers are unique only within one device, so both are compared. This catches two hard
  // links to one file, which have different names.
  if (a.kind != TARGET_MISSING && b.kind != TARGET_MISSING && a.file_device == b.file_device &&
      a.file_inode == b.file_inode)
    return true;
  // Files that do not exist yet have no identity, so the folder's identity and the name stand in:
  // "out/a.png" and "./out/a.png" match.
  return a.folder_found && b.folder_found && a.folder_device == b.folder_device &&
         a.folder_inode == b.folder_inode && a.name == b.name;
}

bool check_replaceable(const OutputTarget& target, bool force) {
  const char* given = target.given.c_str();
  if (target.folder_found) {
    // Checked before the kind of target, since a folder with fixed entries stops a new file's
    // final move as well as a replacement.
    if (const char* fixed = fixed_by_flags(inode_flags_of(target.folder, true)); *fixed) {
      demo_log("Can't write into the folder '%s': it is %s.\n", target.folder.c_str(), fixed);
      return false;
    }
  }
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
  if (const char* fixed = fixed_by_flags(inode_flags_of(target_path(target), false)); *fixed) {
    demo_log("Can't replace '%s': it is %s.\n", given, fixed);
    return false;
  }
  // A file mounted over the name has a different mount from its folder, and a rename onto it would
  // fail. The comparison is made only when both mounts are known.
  if (target.file_mount && target.folder_mount && target.file_mount != target.folder_mount) {
    demo_log("Can't replace '%s': another file is mounted over it.\n", given);
    return false;
  }
  // Replacing by rename needs write and search permission on the folder, not on the file.
  // AT_EACCESS asks for the effective user, under whom the renames will run.
  if (faccessat(AT_FDCWD, target.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    demo_log("%s", reason("Can't replace", target.given, errno).c_str());
    return false;
  }
  struct stat folder{}, file{};
  const uid_t me = geteuid();
  // In a sticky folder an entry can be renamed by its owner, the folder's owner or a privileged
  // user, so set_aside would fail for others after all the rendering.
  if (stat(target.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && me != 0 &&
      folder.st_uid != me && stat(target_path(target).c_str(), &file) == 0 && file.st_uid != me) {
    demo_log("Can't replace '%s': it belongs to another user in a sticky folder.\n", given);
    return false;
  }
  return true;
}

void tidy_leftover_stages(const OutputTarget& target, bool force) {
  const int folder_fd = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  // closedir closes the descriptor it was given, so the stream gets a duplicate and `folder_fd`
  // stays open for the calls relative to it.
  DIR* folder = fdopendir(dup(folder_fd));
  // Names are gathered first and handled after the listing, because removing entries during
  // readdir can affect what it returns.
  std::vector<std::string> gone;
  while (folder) {
    const dirent* entry = readdir(folder);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (!name.starts_with(STAGE_PREFIX)) continue;
    const int stage_fd = open_folder_at(folder_fd, entry->d_name);
    if (stage_fd < 0) continue;
    if (!owner_running(stage_fd)) gone.emplace_back(name);
    close(stage_fd);
  }
  if (folder) closedir(folder);
  for (const std::string& name : gone) {
    const std::string shown = in_folder(target.folder, name);
    if (!force)
      demo_log("'%s' was left by a run that was killed; give --force to remove it.\n",
               shown.c_str());
    else if (remove_leftover(folder_fd, name.c_str()))
      demo_log("Removed '%s', left by a run that was killed.\n", shown.c_str());
    else
      demo_log("'%s' was left by a run that was killed, and holds an earlier file: it was "
               "kept.\n", shown.c_str());
  }
  close(folder_fd);
}

bool create_stage(StageFolder& stage, const OutputTarget& target) {
  stage.folder = target.folder;
  stage.folder_fd = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info{};
  bool made = stage.folder_fd >= 0 && fstat(stage.folder_fd, &info) == 0;
  // The checks were made on the folder seen by inspect_output. If the name now leads to another
  // folder they say nothing about it, so the stage is not created there.
  if (made && (info.st_dev != target.folder_device || info.st_ino != target.folder_inode)) {
    demo_log("The folder '%s' was replaced while the run began.\n", target.folder.c_str());
    close_quietly(stage.folder_fd);
    return false;
  }
  made = made && make_stage_folder(stage) && fill_stage(stage);
  if (!made) {
    // Saved before logging and cleaning up, either of which may change errno.
    const int error = errno;
    demo_log("Can't write into the folder '%s': %s.\n", target.folder.c_str(),
             std::strerror(error));
    remove_stage(stage);
    return false;
  }
  stage.folder_device = target.folder_device;
  stage.folder_inode = target.folder_inode;
  stage.folder_mount = target.folder_mount;
  return true;
}

// The mount counts as well as the folder, because a rename between two mounts fails even when both
// show the same file system.
bool stage_serves(const StageFolder& stage, const OutputTarget& target) {
  return stage.folder_device == target.folder_device &&
         stage.folder_inode == target.folder_inode && stage.folder_mount == target.folder_mount;
}

std::string stage_place(const StageFolder& stage) {
  std::array<char, 64> link{};
  // The kernel keeps this link pointing at the folder's present path, so it follows a move of the
  // output folder or of one above it.
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", stage.fd);
  std::string place(PATH_MAX, '\0');
  const ssize_t length = readlink(link.data(), place.data(), place.size());
  if (length <= 0) return in_folder(stage.folder, stage.name);
  // readlink adds no ending zero, so the string is cut to the length returned.
  place.resize(static_cast<std::size_t>(length));
  return place;
}

// A folder found at the name is not enough: device and inode must match, or the user would look
// for the files in a different folder from the one that gets them.
bool stage_folder_in_place(const StageFolder& stage) {
  struct stat now{};
  if (stat(stage.folder.c_str(), &now) == 0 && now.st_dev == stage.folder_device &&
      now.st_ino == stage.folder_inode)
    return true;
  demo_log("The folder '%s' was moved or replaced while rendering.\n", stage.folder.c_str());
  return false;
}

void remove_stage(StageFolder& stage) {
  // `made` does not say which folder a name is in, so each is tried in both; names already moved
  // into place are simply not found. `old` is left out so that no earlier file is unlinked.
  for (int* fd : {&stage.new_fd, &stage.trial_fd}) {
    if (*fd < 0) continue;
    for (const std::string& name : stage.made) unlinkat(*fd, name.c_str(), 0);
  }
  stage.made.clear();
  for (int* fd : {&stage.new_fd, &stage.trial_fd, &stage.old_fd}) close_quietly(*fd);
  if (stage.fd >= 0) {
    // Only empty folders go: a replaced file left in `old` is never lost.
    for (const char* name : {NEW, TRIAL, OLD}) unlinkat(stage.fd, name, AT_REMOVEDIR);
    // If the stage stays because `old` still holds a file, the missing owner makes later runs
    // count it as running and leave it alone.
    unlinkat(stage.fd, OWNER, 0);
    // The stage goes only if its name still holds it.
    struct stat held{}, named{};
    if (fstat(stage.fd, &held) == 0 &&
        fstatat(stage.folder_fd, stage.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      unlinkat(stage.folder_fd, stage.name.c_str(), AT_REMOVEDIR);
  }
  close_quietly(stage.fd);
  close_quietly(stage.folder_fd);
}

bool sync_stage(const StageFolder& stage) {
  if (syncfs(stage.fd) == 0) return true;
  demo_log("Can't write into the folder '%s': %s.\n", stage.folder.c_str(), std::strerror(errno));
  return false;
}

bool sync_output_folder(const StageFolder& stage) {
  // EINVAL and EROFS mean that this folder can't be flushed at all, not that a write was lost, so
  // they do not fail the run.
  if (fsync(stage.folder_fd) == 0 || errno == EINVAL || errno == EROFS) return true;
  demo_log("Can't write into the folder '%s': %s.\n", stage.folder.c_str(), std::strerror(errno));
  return false;
}

int create_new_file(int dir_fd, const std::string& name, const std::string& shown,
                    std::string& error) {
  const int fd =
      openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) error = reason("Can't write", shown, errno);
  return fd;
}

bool write_all(int fd, const void* data, std::size_t size, const std::string& shown,
               std::string& error) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    // Interrupted by a signal before writing anything, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? reason("Can't write", shown, errno)
                          : "Can't write '" + shown + "': nothing written.\n";
      return false;
    }
    // A write may take less than asked: of 10000 bytes with 4096 taken, the next call starts 4096
    // further on with 5904 left.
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

bool write_new_file(int dir_fd, const std::string& name, const std::string& shown,
                    const void* data, std::size_t size, std::string& error) {
  const int fd = create_new_file(dir_fd, name, shown, error);
  if (fd < 0) return false;
  const bool written = write_all(fd, data, size, shown, error);
  std::string close_error;
  const bool closed = close_new_file(fd, shown, close_error);
  if (written && closed) return true;
  // When both steps fail the write's message is kept, as it is the first cause.
  if (written) error = close_error;
  // O_EXCL proved the file new, so removing it can't take away an earlier one, and the name is
  // free again.
  unlinkat(dir_fd, name.c_str(), 0);
  return false;
}

PendingMove move_into_place(const StageFolder& stage, const OutputTarget& target) {
  PendingMove move;
  // Only the address is kept, so the stage must stay where it is in memory until the moves are
  // done or undone.
  move.stage = &stage;
  move.name = target.name;
  move.shown = target.given;
  return move;
}

bool put_in_place(std::vector<PendingMove>& moves, bool force) {
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // Placing is tried only after the place was cleared. Each step records its success in the
    // move, which is what undo_moves goes by.
    if (set_aside(moves[i], force) && place(moves[i])) {
      if (i == 0 && hold_in_moves()) hold_here(true);
      continue;
    }
    // The failing move is included, since its earlier file may already be set aside: a failure at
    // index 2 undoes three moves.
    undo_moves(moves, i + 1);
    return false;
  }
  // Earlier files are dropped only when every new one is in place; until this loop starts, each
  // step can still be taken back.
  for (PendingMove& move : moves)
    if (move.backed_up) unlinkat(move.stage->old_fd, move.name.c_str(), 0);
  return true;
}
