// Output that was not written is an error, not a success: every run checks
// that standard output (and any file it writes) took everything.
#pragma once

#include <string>

// At start: standard output or error that is closed is held by a descriptor
// that cannot be written (so writes to it fail and no file opened later takes
// its place), and a file-size limit makes writes fail instead of killing the
// process.
void guardOutput();

// Flushes standard output; false when any output so far was not written.
// The first failure's reason is kept for the message.
bool flushOutput();

// Flushes standard output; when something was not written, prints
// "Error: cannot write the output: REASON." on standard error and exits with
// status 2.
void finishOutput();

// Prints the message above with the reason of the error number and exits with
// status 2; for a pipe whose reader has gone (EPIPE) it exits with status 2
// without a message.
[[noreturn]] void cannotWriteOutput(int error);

// Writes body into the file at path whole or not at all: into a file beside
// it, then renamed over it; a path that names something other than a regular
// file (a device, a pipe) is written directly, and a symbolic link is
// followed (never replaced). False, with errno set and no
// file left beside it, when that fails.
bool writeFileWhole(const std::string& path, const std::string& body);
