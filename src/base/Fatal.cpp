/*
 * Every error function here funnels into end, which prints the message, refills the one shared
 * details record, calls the note, the reporter and the hook in that order, and then exits. The
 * setters only store into process-wide variables that end reads at the time of the error.
 */
#include "base/Fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int fatalExitStatus = 1;
void (*fatalHook)() = nullptr;
void (*fatalNote)(const char* message, const FatalDetails& details) = nullptr;
void (*fatalReporter)(const char* message, const FatalDetails& details) = nullptr;
FatalDetails details;

// strncpy writes no terminator when the source fills the buffer, so the last byte is set by hand:
// a size of 128 keeps at most 127 characters.
void copyCut(char* to, size_t size, const char* from) {
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

[[noreturn]] void end(int status, bool noted, FatalKind kind, const char* name, const char* format, va_list args) {
  // The first print uses up args, so the second formatting needs its own copy.
  va_list again;
  va_copy(again, args);
  std::vfprintf(stderr, format, args);
  char message[256];
  std::vsnprintf(message, sizeof message, format, again);
  va_end(again);
  // Clears what an earlier error left, and must precede the note, whose setFatalStatement and
  // setFatalHint calls write into this same record for the reporter to read.
  details = FatalDetails();
  details.unusable = !noted;
  details.kind = kind;
  if (name && std::strlen(name) < sizeof details.name) std::strcpy(details.name, name);
  if (noted && fatalNote) fatalNote(message, details);
  if (fatalReporter) fatalReporter(message, details);
  // A hook that throws leaves from here; exit is reached only when it returns or is null.
  if (fatalHook) fatalHook();
  std::exit(status);
}

}  // namespace

void setFatalExitStatus(int status) { fatalExitStatus = status; }
void setFatalHook(void (*hook)()) { fatalHook = hook; }
void setFatalNote(void (*note)(const char* message, const FatalDetails& details)) { fatalNote = note; }
void setFatalReporter(void (*reporter)(const char* message, const FatalDetails& details)) { fatalReporter = reporter; }

void setFatalStatement(int line, const char* text) {
  details.statementLine = line;
  copyCut(details.statement, sizeof details.statement, text);
}

void setFatalHint(const char* hint) { copyCut(details.hint, sizeof details.hint, hint); }

void reportFatal(const char* message) {
  details = FatalDetails();
  if (fatalReporter) fatalReporter(message, details);
}

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  end(fatalExitStatus, true, FatalKind::Other, nullptr, format, args);
}

void fatalAbout(FatalKind kind, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  end(fatalExitStatus, true, kind, name, format, args);
}

void fatalUnusable(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The status is fixed at 2, whatever setFatalExitStatus chose.
  end(2, false, FatalKind::Other, nullptr, format, args);
}

void fatalAt(const char* function, const char* file, int line, const char* text) {
  fatal("error in function %s of %s at line %d: %s\n", function, file, line, text);
}
