#include "driver/Output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
int firstError = 0;  // the reason of the first failed write seen
}

void guardOutput() {
  for (int fd : {1, 2}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened read-only: writes fail with "Bad file descriptor".
    const int held = open("/dev/null", O_RDONLY);
    // open takes the lowest free number: with 0 and 1 both closed it returns 0, which dup2 copies
    // to 1.
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
}

bool flushOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed && firstError == 0) firstError = errno ? errno : EIO;
  // An earlier write may have failed though this flush succeeds; its errno is gone, so EIO stands
  // in.
  if (std::ferror(stdout) && firstError == 0) firstError = EIO;
  return firstError == 0;
}

void finishOutput() {
  if (!flushOutput()) cannotWriteOutput(firstError);
}

void cannotWriteOutput(int error) {
  // The reader of a pipe has gone (linmc ... | head -1): it wants no more,
  // and nothing is said about it.
  if (error == EPIPE) std::_Exit(2);
  std::fprintf(stderr, "Error: cannot write the output: %s.\n", std::strerror(error ? error : EIO));
  std::_Exit(2);
}
