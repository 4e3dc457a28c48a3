#include "base/streams.h"

#include <fcntl.h>

#include <cerrno>

void fill_standard_streams() {
  // open() returns the lowest free number, so each call fills the gap found.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
}
