/*
 * Message, note, hook and exit run in that order, steered by three process-wide settings whose
 * defaults give a plain exit with status 1.
 */
#include "driver/Fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
int fatalExitStatus = 1;
void (*fatalHook)() = nullptr;
void (*fatalNote)(const char* message) = nullptr;
}  // namespace

void setFatalExitStatus(int status) { fatalExitStatus = status; }
void setFatalHook(void (*hook)()) { fatalHook = hook; }
void setFatalNote(void (*note)(const char* message)) { fatalNote = note; }

void fatal(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // vfprintf uses up args, so the note needs its own copy; that copy is ended before the hook,
  // which may not return.
  va_copy(again, args);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (fatalNote) {
    char message[256];
    std::vsnprintf(message, sizeof message, format, again);
    fatalNote(message);
  }
  va_end(again);
  if (fatalHook) fatalHook();
  std::exit(fatalExitStatus);
}

void fatalAt(const char* function, const char* file, int line, const char* text) {
  fatal("error in function %s of %s at line %d: %s\n", function, file, line, text);
}
