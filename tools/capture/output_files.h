// Output files that are never lost or replaced wrongly. Every new file is
// written into a hidden stage folder made beside its final place, and only
// when the whole run is complete are the files moved into place, in one pass
// that is undone if any step of it fails: a run that fails or is interrupted
// leaves what was there before exactly as it was.
//
// An output that is a symbolic link to a regular file is written through: the
// new file replaces the one the link points at and the link stays. Anything
// else that is not a regular file (a folder, a device, a pipe, a broken link)
// is refused, and never replaced by a file of our own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TargetKind {
  TARGET_MISSING,  // nothing there: the file will be created
  TARGET_FILE,     // a regular file, perhaps behind a link: replaced with --force
  TARGET_OTHER,    // a folder, a device, a pipe, a broken link: refused
};

// Where a file the user named ends up, as the file system sees it now.
struct OutputTarget {
  std::string given;   // as typed, for messages
  std::string folder;  // the folder of the final file ("." for a bare name)
  std::string name;    // the final file's name in it
  TargetKind kind = TARGET_MISSING;
  bool folder_found = false;  // the folder exists; its identity follows
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  dev_t file_device = 0;  // for TARGET_FILE and TARGET_OTHER
  ino_t file_inode = 0;
};

// Looks at `given` (following a link at its end) without judging what it finds.
OutputTarget inspect_output(const std::string& given);
// The final path of a target: folder/name.
std::string target_path(const OutputTarget& target);
// True when both name the same file: the same name in the same folder, or the
// same existing file under two names.
bool same_target(const OutputTarget& a, const OutputTarget& b);
// Refuses (with a message) a target that is not a regular file, one that
// exists without `force`, and one whose folder would not let it be replaced
// (not writable, or sticky with the file another user's).
bool check_replaceable(const OutputTarget& target, bool force);

// A hidden folder `.8k624-capture-XXXXXX` in one output folder: the run's new
// files for that folder wait there, and the files they replace are moved into
// its `replaced` folder while the run's files are put in place.
struct StageFolder {
  std::string folder;  // the output folder
  std::string path;    // the stage itself
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
};

// Creates the stage for `target`'s folder; logs and returns false on failure.
bool create_stage(StageFolder& stage, const OutputTarget& target);
// Where the new file for `name` is written in the stage.
std::string staged_path(const StageFolder& stage, const std::string& name);
// Removes everything the run wrote into the stage, and the stage. A replaced
// file still in it (after a failed undo) is never removed.
void remove_stage(StageFolder& stage);

// Creates `path`, which must not exist yet, for writing; returns the
// descriptor, or -1 with the reason in `error` (naming `shown`).
int create_new_file(const std::string& path, const std::string& shown, std::string& error);
// Writes all of `data` to `fd`; false with the reason in `error`.
bool write_all(int fd, const void* data, std::size_t size, const std::string& shown,
               std::string& error);
// Closes `fd`, whose close may report a failed write; false with the reason.
bool close_new_file(int fd, const std::string& shown, std::string& error);
// create_new_file, write_all and close_new_file in one; the file is removed
// again on failure.
bool write_new_file(const std::string& path, const std::string& shown, const void* data,
                    std::size_t size, std::string& error);

// One staged file and where it goes.
struct PendingMove {
  std::string from;    // in the stage
  std::string to;      // the final path
  std::string backup;  // where a file already at `to` waits until the end
  std::string shown;   // the user's name for it
  bool backed_up = false, placed = false;
};

// The move of the file `name` from `stage` to `target`'s place.
PendingMove move_into_place(const StageFolder& stage, const OutputTarget& target);
// Puts every staged file in its place, each existing file first moved aside
// (which only `force` allows: a file that appeared while rendering is kept),
// then drops the files set aside. On a failure, logs, undoes every step
// taken, in reverse, and returns false: the new files are then all back in
// their stages and the old ones in their places.
bool put_in_place(std::vector<PendingMove>& moves, bool force);
