// The programs the capture starts (ffmpeg, ffprobe): found on PATH, started
// directly with an argument list, never through a shell, each in a process
// group of its own, so that a terminal's Ctrl-C or hang-up reaches the
// capture alone, which then ends its children itself and cleans up.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The full path of an executable `name` in a folder of $PATH; empty if none.
std::string find_on_path(const char* name);
// One descriptor of the child: (its number in the child, ours to give it).
using ChildDescriptor = std::pair<int, int>;
// Starts arguments[0] with `descriptors` in place, standard input from
// /dev/null unless given, in the folder `folder_fd` when one is given; logs
// and returns -1 on failure.
pid_t start_child(const std::vector<std::string>& arguments,
                  const std::vector<ChildDescriptor>& descriptors, int folder_fd = -1);
// True when the child has ended; it stays to be waited for.
bool child_has_ended(pid_t pid);
// Ends whatever is left of the child's process group, before the child
// (which leads it) is waited for.
void end_child_group(pid_t pid);
// Waits for the child to end, ends what is left of its process group, and
// says whether it succeeded, logging how it failed. If the run is
// interrupted meanwhile, ends them first.
bool wait_for_child(pid_t& pid, const char* name);
// The same, with how it failed ("" when it did not) in `problem`, unlogged.
bool wait_for_child(pid_t& pid, const char* name, std::string& problem);
// Ends the child and every process of its group at once, and waits for
// the child.
void kill_child(pid_t& pid);
// A pipe whose ends are close-on-exec and sit at descriptor 10 or above
// (clear of the numbers a child's ends are moved to); our end non-blocking
// when asked. Logs and returns false on failure.
bool make_child_pipe(int& read_end, int& write_end, bool nonblocking_write,
                     bool nonblocking_read);
// Closes a descriptor and forgets it.
void close_descriptor(int& fd);
