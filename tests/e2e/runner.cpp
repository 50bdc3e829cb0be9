// End-to-end test runner: feeds CASE.lmc (or --input FILE) to the real binary
// (with the given --arg arguments) on standard input
// and compares standard output with CASE.stdout, standard error with
// CASE.stderr and the exit status with CASE.status (0 when absent).
//
// In an expected file, a line that starts with "~ " is an ECMAScript regular
// expression that must match the whole actual line (for lines that vary, such
// as the duration or the device's memory figures). With --bless the expected
// files are written from the actual run instead, with every such line turned
// into its pattern.
//
// Output faults: --stdout-to PATH writes standard output to PATH (such as
// /dev/full; it then reads as empty), --close-stdout runs the program with
// standard output closed, --closed-pipe with standard output a pipe that
// nothing reads (its reader closed; it reads as empty), --file-size-limit BYTES sets its file-size limit
// (standard output is then checked only to hold that many bytes).
// --address-space-limit BYTES runs the program under that address-space
// limit; --ignore-stdout leaves standard output unchecked. --no-threads runs
// it with the test switch LINMC_NO_THREADS=1, under which it can create no
// thread (as user nobody when the runner is root, whom the process limit the
// switch sets would not hold). Every other LINMC_* switch of the runner's
// environment is cleared for the program.
//
// --quiet runs the program with --quiet before the case's own arguments
// (unless they hold -q or --quiet already): standard output then holds the
// counterexamples and the verdict, not the device trace (the memory, run and
// pack lines), whose lines follow the search rather than the claim.
//
// With --device-probe PROBE (the CUDA build), a run that stops on a runtime
// error ("cuda error (...)") its expectation does not have is skipped, exit
// status 77, when the probe program finds no device.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines that differ between runs or machines, as they are written when blessing:
// the duration and the device's memory figures (fixed on the stand-in device,
// the real ones on a GPU).
const char* const kVaryingLines[] = {
    "~ duration: [0-9]+\\.[0-9]{6} sec",
    "~ device memory size: free: [0-9a-f]+, total: [0-9a-f]+",
};

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));  // "" when the text ends with a newline
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool matches(const std::string& expected, const std::string& actual, const char* what) {
  std::vector<std::string> e = splitLines(expected), a = splitLines(actual);
  for (size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const std::string* el = i < e.size() ? &e[i] : nullptr;
    const std::string* al = i < a.size() ? &a[i] : nullptr;
    bool ok;
    if (!el || !al)
      ok = false;
    else if (el->rfind("~ ", 0) == 0)
      ok = std::regex_match(*al, std::regex(el->substr(2)));
    else
      ok = *el == *al;
    if (!ok) {
      std::cerr << what << " differs at line " << i + 1 << "\n  expected: "
                << (el ? "\"" + *el + "\"" : std::string("(end)")) << "\n  actual:   "
                << (al ? "\"" + *al + "\"" : std::string("(end)")) << "\n--- actual " << what << " ---\n"
                << actual << "--- end ---\n";
      return false;
    }
  }
  return true;
}

// The expected text for actual output: varying lines become their patterns,
// and a pattern line of the previous expectation that still matches its
// actual line is kept.
std::string bless(const std::string& text, const std::string& previous) {
  std::vector<std::string> lines = splitLines(text), before = splitLines(previous);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    for (const char* pattern : kVaryingLines)
      if (std::regex_match(line, std::regex(pattern + 2))) line = pattern;
    if (line == lines[i] && i < before.size() && before[i].rfind("~ ", 0) == 0 &&
        std::regex_match(line, std::regex(before[i].substr(2))))
      line = before[i];
    out += line;
    if (i + 1 < lines.size()) out += "\n";
  }
  return out;
}

// Removes the program's switches (LINMC_*) from the environment, so that a
// case runs the same whatever the runner was started with.
void clearSwitches() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LINMC_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool blessing = false;
  std::string input, probe;
  std::vector<std::string> arguments;
  std::string stdoutPath;
  bool closeStdout = false, closedPipe = false;
  long fileSizeLimit = -1, addressSpaceLimit = -1;
  bool ignoreStdout = false, noThreads = false, quiet = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bless")
      blessing = true;
    else if (a == "--stdout-to" && i + 1 < argc)
      stdoutPath = argv[++i];
    else if (a == "--close-stdout")
      closeStdout = true;
    else if (a == "--closed-pipe")
      closedPipe = true;
    else if (a == "--file-size-limit" && i + 1 < argc)
      fileSizeLimit = std::stol(argv[++i]);
    else if (a == "--address-space-limit" && i + 1 < argc)
      addressSpaceLimit = std::stol(argv[++i]);
    else if (a == "--no-threads")
      noThreads = true;
    else if (a == "--ignore-stdout")
      ignoreStdout = true;
    else if (a == "--quiet")
      quiet = true;
    else if (a == "--input" && i + 1 < argc)
      input = argv[++i];
    else if (a == "--arg" && i + 1 < argc)
      arguments.push_back(argv[++i]);
    else if (a == "--device-probe" && i + 1 < argc)
      probe = argv[++i];
    else
      argc = 0;
  }
  if (argc < 3) {
    std::cerr << "usage: e2e_runner BINARY CASE-WITHOUT-EXTENSION [--input FILE] [--arg ARGUMENT]... [--device-probe PROBE]"
                 " [--stdout-to PATH] [--close-stdout] [--closed-pipe] [--file-size-limit BYTES] [--address-space-limit BYTES]"
                 " [--ignore-stdout] [--no-threads] [--quiet] [--bless]\n";
    return 2;
  }
  const std::string binary = argv[1], base = argv[2];
  if (quiet && std::find(arguments.begin(), arguments.end(), "-q") == arguments.end() &&
      std::find(arguments.begin(), arguments.end(), "--quiet") == arguments.end())
    arguments.insert(arguments.begin(), "--quiet");
  if (input.empty()) input = base + ".lmc";
  std::string expectedOut;
  const bool haveExpected = readFile(base + ".stdout", expectedOut);
  char outPath[] = "/tmp/linmc-e2e-out-XXXXXX", errPath[] = "/tmp/linmc-e2e-err-XXXXXX";
  int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
  int inFd = open(input.c_str(), O_RDONLY);
  if (outFd < 0 || errFd < 0 || inFd < 0) {
    std::cerr << "cannot open the case files of " << base << "\n";
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (!stdoutPath.empty()) {
      const int fd = open(stdoutPath.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    }
    if (closeStdout) close(1);
    int ends[2];
    if (closedPipe) {
      if (pipe(ends) != 0) _exit(126);
      close(ends[0]);
      dup2(ends[1], 1);
      close(ends[1]);
    }
    if (fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(addressSpaceLimit), static_cast<rlim_t>(addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    clearSwitches();
    if (noThreads) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
      setenv("LINMC_NO_THREADS", "1", 1);
    }
    std::vector<char*> argvOut{const_cast<char*>(binary.c_str())};
    for (std::string& a : arguments) argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    execv(binary.c_str(), argvOut.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(inFd);
  close(outFd);
  close(errFd);
  std::string actualOut, actualErr;
  readFile(outPath, actualOut);
  readFile(errPath, actualErr);
  unlink(outPath);
  unlink(errPath);
  if (!WIFEXITED(status)) {
    std::cerr << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << "\n";
    return 1;
  }
  int code = WEXITSTATUS(status);
  // A run that stopped on a runtime error although its expectation has none
  // is skipped when the probe finds no device: it needed one.
  if (!probe.empty() && !blessing && actualErr.find("cuda error (") != std::string::npos) {
    std::string expectedErrText;
    readFile(base + ".stderr", expectedErrText);
    if (expectedErrText.find("cuda error (") == std::string::npos) {
      const int probed = std::system(probe.c_str());
      if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) return 77;
    }
  }

  if (blessing) {
    std::string previousOut, previousErr;
    readFile(base + ".stdout", previousOut);
    readFile(base + ".stderr", previousErr);
    writeFile(base + ".stdout", bless(actualOut, previousOut));
    writeFile(base + ".stderr", bless(actualErr, previousErr));
    if (code != 0)
      writeFile(base + ".status", std::to_string(code) + "\n");
    else
      std::remove((base + ".status").c_str());
    return 0;
  }

  std::string expectedErr, expectedStatus = "0";
  if (!haveExpected || !readFile(base + ".stderr", expectedErr)) {
    std::cerr << "missing expected files for " << base << "\n";
    return 1;
  }
  readFile(base + ".status", expectedStatus);
  // Under a file-size limit the output is the normal one cut at the limit:
  // only its length is checked.
  bool ok = fileSizeLimit >= 0 ? actualOut.size() == static_cast<size_t>(fileSizeLimit)
            : ignoreStdout      ? true
                                : matches(expectedOut, actualOut, "stdout");
  if (!ok && fileSizeLimit >= 0) std::cerr << "stdout holds " << actualOut.size() << " bytes, expected the limit\n";
  ok = matches(expectedErr, actualErr, "stderr") && ok;
  if (std::stoi(expectedStatus) != code) {
    std::cerr << "exit status " << code << ", expected " << std::stoi(expectedStatus) << "\n";
    ok = false;
  }
  return ok ? 0 : 1;
}
