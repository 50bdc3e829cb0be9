#include "driver/Fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
int fatalExitStatus = 1;
void (*fatalHook)() = nullptr;
}  // namespace

void setFatalExitStatus(int status) { fatalExitStatus = status; }
void setFatalHook(void (*hook)()) { fatalHook = hook; }

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (fatalHook) fatalHook();
  std::exit(fatalExitStatus);
}

void fatalAt(const char* function, const char* file, int line, const char* text) {
  fatal("error in function %s of %s at line %d: %s\n", function, file, line, text);
}
