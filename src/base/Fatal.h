// The one way the program stops on an unrecoverable condition.
#pragma once

// Writes the printf-style message to standard error exactly as formatted (no
// prefix, no added newline) and ends the process with exit status 1 (or the
// status set with setFatalExitStatus, for tools that report differently).
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What an error is about, given where it is raised, so that a note can add
// a hint from it (the text is the user's; nothing reads it back).
enum class FatalKind {
  Other,            // no subject
  UnknownVariable,  // NAME is no variable, constant or parameter where it is written
  SignalAsAtom,     // the formula names NAME, a signal, where an atom belongs
  UnknownAtom,      // the formula names NAME, which is neither an atom nor a signal
};

// Like fatal, for an error about a name: kind and name go to the note and
// the reporter with the details.
[[noreturn]] void fatalAbout(FatalKind kind, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The located form "error in function F of FILE at line N: TEXT\n".
[[noreturn]] void fatalAt(const char* function, const char* file, int line, const char* text);

// Like fatal, for input that cannot be used at all (it cannot be read):
// exit status 2, and no note.
[[noreturn]] void fatalUnusable(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit status of fatal; 1 unless a tool sets another.
void setFatalExitStatus(int status);

// What the error is about and what the note found, for the note and for
// reports of the error other than standard error: the kind and name given
// to fatalAbout (a name that its buffer cannot hold is left empty), the
// statement's first line and its text as shown, and the hint given. The
// note sets the last three; each is cut to what its buffer holds.
struct FatalDetails {
  FatalKind kind = FatalKind::Other;
  char name[128] = "";
  int statementLine = 0;  // 0: no statement
  char statement[128] = "";
  char hint[512] = "";
  bool unusable = false;  // from fatalUnusable
};

// Called by fatal with the message (cut to 255 characters) and the details
// right after the message is written, to add lines of its own (the input
// language names the statement and gives hints). Null by default.
void setFatalNote(void (*note)(const char* message, const FatalDetails& details));
void setFatalStatement(int line, const char* text);
void setFatalHint(const char* hint);

// Called by fatal after the message and the note, before the hook, with the
// message and the details (linmc --json writes its error document). It must
// not allocate: the out-of-memory report calls it too (reportFatal). Null by
// default.
void setFatalReporter(void (*reporter)(const char* message, const FatalDetails& details));

// Hands an error that ends the process elsewhere than through fatal (out of
// memory) to the reporter, with no details.
void reportFatal(const char* message);

// Called by fatal after the message, before the process ends; a test
// harness that must survive fatal errors unwinds from it. Null by default.
void setFatalHook(void (*hook)());
