#include "base/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool writeFileWhole(const std::string& givenPath, const std::string& body) {
  // A symbolic link is followed: the file beside it would be renamed over the
  // link itself (/dev/stderr turned into a plain file).
  std::string path = givenPath;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved) {
      path = resolved;
      std::free(resolved);
    }
  }
  struct stat existing {};
  // Something other than a regular file (a device, a pipe), or a link that
  // does not resolve to a path (a pipe's descriptor): written directly.
  const bool special = (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) ||
                       (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
  const std::string target = special ? path : path + ".partial";
  FILE* out = std::fopen(target.c_str(), "w");
  if (!out) return false;
  const bool written = std::fwrite(body.data(), 1, body.size(), out) == body.size();
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (written && closed && (special || std::rename(target.c_str(), path.c_str()) == 0)) return true;
  const int error = written ? errno : writeError;  // the close's or the rename's otherwise
  if (!special) std::remove(target.c_str());
  errno = error;
  return false;
}
