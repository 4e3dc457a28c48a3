// posix_spawn with file actions and attributes: the child starts with every
// signal at its default, an empty signal mask, and a process group of its own.
#include "tools/capture/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "tools/capture/signals.h"

// Finds, starts, awaits and kills child programs, and makes the pipes that join them to the
// capture. A pid is handed along by reference and becomes -1 once the child is reaped, so a later
// kill_child does nothing. The group is killed before its leader is reaped, and
// capture_interrupted turns a wait into a kill.
extern char** environ;

namespace {

// Child descriptors are put in place one after another, so a pipe end of ours at 3 could be
// overwritten by an earlier move to 3 before its own turn came.
constexpr int FIRST_SAFE_FD = 10;

// Folders can carry execute permission too, hence the test for a regular file.
bool is_executable_file(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Moves `fd` to FIRST_SAFE_FD or above, close-on-exec.
int lift(int fd) {
  // The old number is closed even if this fails, so the caller owns only the result.
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, FIRST_SAFE_FD);
  close(fd);
  return lifted;
}

std::string describe_failure(const char* name, int status) {
  if (WIFEXITED(status))
    return std::string(name) + " failed with exit status " + std::to_string(WEXITSTATUS(status)) +
           ".\n";
  return std::string(name) + " was ended by a signal: " + strsignal(WTERMSIG(status)) + ".\n";
}

}  // namespace

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Ends when `start` is one past the size: "/a::/b" is cut at 0, 3 (empty, skipped) and 4, then
  // `start` is 7.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry would mean the current folder: never searched here.
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

pid_t start_child(const std::vector<std::string>& arguments,
                  const std::vector<ChildDescriptor>& descriptors, int folder_fd) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order added, so an entry for 0 in `descriptors` replaces this one.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies lack close-on-exec and survive into the program, while our originals close.
  for (const auto& [child_fd, our_fd] : descriptors)
    posix_spawn_file_actions_adddup2(&actions, our_fd, child_fd);
  if (folder_fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, folder_fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // At exec a caught signal returns to its default but an ignored one stays ignored, so these two
  // are reset explicitly.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Attributes without their flag have no effect.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  // Does not search PATH, so arguments[0] must be a path. The error is returned, not left in
  // errno.
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    demo_log("Can't start '%s': %s.\n", argv[0], std::strerror(error));
    return -1;
  }
  return pid;
}

bool child_has_ended(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG a running child also gives 0, leaving si_pid at zero; hence the last test.
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

void end_child_group(pid_t pid) {
  // The guard matters: 0 would signal our own group, and -1 would become process 1.
  if (pid > 0) kill(-pid, SIGKILL);
}

bool wait_for_child(pid_t& pid, const char* name, std::string& problem) {
  int status = 0;
  problem.clear();
  // The child is waited for without being reaped, so that its group id
  // cannot be taken by another process while what is left of the group is
  // ended.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    // Any other error falls through to waitpid below, which reports it.
    if (errno != EINTR) break;
    // Returns with `problem` empty, which is how a caller tells an interruption from a failure.
    if (capture_interrupted) {
      kill_child(pid);
      return false;
    }
  }
  end_child_group(pid);
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      problem = std::string("Can't wait for ") + name + ": " + std::strerror(errno) + ".\n";
      pid = -1;
      return false;
    }
    if (capture_interrupted) {
      kill_child(pid);
      return false;
    }
  }
  pid = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  problem = describe_failure(name, status);
  return false;
}

bool wait_for_child(pid_t& pid, const char* name) {
  std::string problem;
  if (wait_for_child(pid, name, problem)) return true;
  // False with no problem text means the run was interrupted, so nothing is logged.
  if (!problem.empty()) demo_log("%s", problem.c_str());
  return false;
}

void kill_child(pid_t& pid) {
  if (pid <= 0) return;
  // The child leads a group of its own: whatever it started goes with it.
  kill(-pid, SIGKILL);
  // Reaches the child even if the group could not be signalled.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

bool make_child_pipe(int& read_end, int& write_end, bool nonblocking_write,
                     bool nonblocking_read) {
  std::array<int, 2> ends{};
  // Set first, so that after any failure both ends can be passed to close_descriptor.
  read_end = write_end = -1;
  // A write end leaked into another child would keep the reader from seeing the end of the data.
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    demo_log("Can't make a pipe: %s.\n", std::strerror(errno));
    return false;
  }
  read_end = lift(ends[0]);
  write_end = lift(ends[1]);
  const bool made = read_end >= 0 && write_end >= 0 &&
                    (!nonblocking_write || fcntl(write_end, F_SETFL, O_NONBLOCK) == 0) &&
                    (!nonblocking_read || fcntl(read_end, F_SETFL, O_NONBLOCK) == 0);
  if (!made) {
    demo_log("Can't make a pipe: %s.\n", std::strerror(errno));
    // One end may be open though the other failed; the -1 is skipped.
    close_descriptor(read_end);
    close_descriptor(write_end);
  }
  return made;
}

void close_descriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
