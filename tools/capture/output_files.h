// Output files that are never lost or replaced wrongly. Every new file is
// written into a hidden stage folder made beside its final place and flushed
// to the disk before the moves; only when the whole run is complete are the files moved into
// place, in one pass that is undone if any step of it fails, and the folders
// flushed after: a run that fails or is interrupted leaves what was there
// before exactly as it was, and a finished run's files outlast a power cut.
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
  uint64_t folder_mount = 0;  // the mount it is reached through
  dev_t file_device = 0;  // for TARGET_FILE and TARGET_OTHER
  ino_t file_inode = 0;
  uint64_t file_mount = 0;
};

// Looks at `given` (following a link at its end) without judging what it finds.
OutputTarget inspect_output(const std::string& given);
// The final path of a target: folder/name.
std::string target_path(const OutputTarget& target);
// True when both name the same file: the same name in the same folder, or the
// same existing file under two names.
bool same_target(const OutputTarget& a, const OutputTarget& b);
// Refuses (with a message) a target that is not a regular file, one that
// exists without `force`, one that cannot be replaced (immutable,
// append-only, or a mount point of its own), and one whose folder would not
// let it be replaced (not writable, immutable or append-only, or sticky with
// the file another user's).
bool check_replaceable(const OutputTarget& target, bool force);

// A hidden folder `.8k624-capture-XXXXXX` in one output folder, held by
// open descriptors so that it is found wherever that folder goes. It holds
// `owner` (the process id and start time of the run that made it), `new`
// (the run's files, under their final names), `trial` (the trial video) and
// `old` (the files being replaced, while the run's are put in place).
// One stage serves one folder as reached through one mount.
struct StageFolder {
  std::string folder;  // the output folder, as named, for messages
  std::string name;    // the stage's name in it
  int folder_fd = -1, fd = -1, new_fd = -1, trial_fd = -1, old_fd = -1;
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  uint64_t folder_mount = 0;
  std::vector<std::string> made;  // names this run created in `new` and `trial`
};

// Names the stages that runs now gone left in `target`'s folder; with
// `force` removes them (but never one that still holds a replaced file).
void tidy_leftover_stages(const OutputTarget& target, bool force);
// Creates the stage for `target`'s folder; logs and returns false on failure.
bool create_stage(StageFolder& stage, const OutputTarget& target);
// True when `stage` serves `target`'s folder.
bool stage_serves(const StageFolder& stage, const OutputTarget& target);
// Where the stage is now, for messages (its folder may have been moved).
std::string stage_place(const StageFolder& stage);
// True while the output folder is still found at its name; logs otherwise.
bool stage_folder_in_place(const StageFolder& stage);
// Removes what the run made in the stage, and the stage once empty. A
// replaced file still in it (after a failed undo) is never removed.
void remove_stage(StageFolder& stage);
// Flushes the stage's file system to the disk, every file of the run in it
// at once (one flush, where one per file would cost a third of the run);
// logs on failure.
bool sync_stage(const StageFolder& stage);
// Flushes the stage's output folder to the disk after the moves into it.
bool sync_output_folder(const StageFolder& stage);

// Creates `name` in the folder `dir_fd`, which must not hold it yet, for
// writing; returns the descriptor, or -1 with the reason in `error` (naming
// `shown`).
int create_new_file(int dir_fd, const std::string& name, const std::string& shown,
                    std::string& error);
// Writes all of `data` to `fd`; false with the reason in `error`.
bool write_all(int fd, const void* data, std::size_t size, const std::string& shown,
               std::string& error);
// Closes `fd`, whose close may report a failed write; false with the reason.
bool close_new_file(int fd, const std::string& shown, std::string& error);
// create_new_file, write_all and close_new_file in one; the file is removed
// again on failure.
bool write_new_file(int dir_fd, const std::string& name, const std::string& shown,
                    const void* data, std::size_t size, std::string& error);

// One staged file and where it goes.
struct PendingMove {
  const StageFolder* stage = nullptr;
  std::string name;   // in the stage's `new`, and in the output folder
  std::string shown;  // the user's name for it
  bool backed_up = false, placed = false;
};

// The move of `target`'s file from `stage` into place.
PendingMove move_into_place(const StageFolder& stage, const OutputTarget& target);
// Puts every staged file in its place, each existing file first moved aside
// (which only `force` allows: a file that appeared while rendering is kept),
// then drops the files set aside. On a failure, logs, undoes every step
// taken, in reverse, and returns false: the new files are then all back in
// their stages and the old ones in their places. Once begun, the moves go
// on to their end whatever signal comes.
bool put_in_place(std::vector<PendingMove>& moves, bool force);
