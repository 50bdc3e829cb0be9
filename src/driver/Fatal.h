// The one way the program stops on an unrecoverable condition.
#pragma once

// Writes the printf-style message to standard error exactly as formatted (no
// prefix, no added newline) and ends the process with exit status 1 (or the
// status set with setFatalExitStatus, for tools that report differently).
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The located form "error in function F of FILE at line N: TEXT\n".
[[noreturn]] void fatalAt(const char* function, const char* file, int line, const char* text);

// The exit status of fatal; 1 unless a tool sets another.
void setFatalExitStatus(int status);

// Called by fatal with the message (cut to 255 characters) right after it is
// written, to add lines of its own (the input language names the statement).
// Null by default.
void setFatalNote(void (*note)(const char* message));

// Called by fatal after the message, before the process ends; a test
// harness that must survive fatal errors unwinds from it. Null by default.
void setFatalHook(void (*hook)());
