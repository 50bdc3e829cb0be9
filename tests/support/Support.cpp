/*
 * Runs test code and the linmc program apart from the test process and hands back what they print.
 * One path forks: the body runs in a child whose output goes to temporary files that the parent
 * reads after the child ends. The other starts a shell command, feeding linmc its description
 * through a temporary file, and picks verdicts or statistics out of the text. Parsing in this
 * process replaces the global model and parsedSpec, so results taken from an earlier parse must be
 * used before the next one.
 */
#include "support/Support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/Runtime.h"
#include "language/Parser.h"

Formula* parsedSpec = nullptr;

namespace {

// The program's switches (LINMC_*, base/TestSwitches.h) are cleared before
// any test runs, in this process (whose library reads them on first use) and
// so in every program a test starts; a test that needs one sets it on the
// command it runs. The tests' own settings (LINMC_DIFFERENTIAL_*) stay.
[[maybe_unused]] const bool switchesCleared = [] {
  // Names are gathered first and unset afterwards, because unsetenv changes the very array that
  // environ walks.
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind from position 0 is a prefix test: it matches only at the start of the entry.
    if (entry.rfind("LINMC_", 0) == 0 && entry.rfind("LINMC_DIFFERENTIAL_", 0) != 0)
      names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  return true;
}();

// The rewind is needed because a forked child shares the file offset, which its writes leave at
// the end.
std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

void keepSpec(Formula* spec) { parsedSpec = spec; }

}  // namespace

Outcome runIsolated(const std::function<void()>& body) {
  // Text still buffered here would be copied into the child by fork and show up in its captured
  // output.
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the test process; it
    // doesn't flush stdio either, hence the two flushes before it.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return o;
}

bool deviceAvailable(std::string* reason) {
#if defined(LINMC_WITH_CUDA)
  // Being static, the probe runs on the first call only, and later calls reuse its outcome.
  static const Outcome probe = runIsolated([] {
    size_t freeBytes = 0, totalBytes = 0;
    devrt::Error e = devrt::setDevice(0);
    if (e == devrt::kSuccess) e = devrt::memGetInfo(&freeBytes, &totalBytes);
    if (e == devrt::kSuccess) return;
    std::printf("%s (error %d)", devrt::errorString(e), e);
    std::fflush(stdout);
    _exit(1);
  });
  if (reason) *reason = probe.out;
  return probe.status == 0;
#else
  (void)reason;
  return true;
#endif
}

int parseText(const std::string& text) {
  resetModel();
  parsedSpec = nullptr;
  // The const_cast serves fmemopen's signature; mode "r" only reads the buffer.
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!in) in = std::tmpfile();  // fmemopen refuses an empty buffer
  int result = parseDescription(in, keepSpec);
  std::fclose(in);
  return result;
}

Outcome parseIsolated(const std::string& text) {
  // A syntax error exits with 10 + the parser result, a fatal error with 1.
  return runIsolated([&] {
    int r = parseText(text);
    // std::exit flushes stdio, so the parser's messages reach the captured files although
    // runIsolated's own ending is not reached.
    std::exit(r == 0 ? 0 : 10 + r);
  });
}

std::string messageOnly(const std::string& err) {
  std::string kept;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // The end lies past the newline, so kept lines retain theirs; a last line without one runs to
    // the end of the text.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (line.rfind("  at line ", 0) != 0 && line.rfind("  hint: ", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

#include "language/Symbols.h"
#include "logic/Formula.h"

std::string show(const Formula* f) {
  // Indexed by the formula's kind, so the order must follow the KIND_ values.
  static const char* names[] = {"", "T", "F", "!", "&", "|", "X", "U", "R"};
  if (f->kind == KIND_ATOM) return f->atomOf()->name;
  if (f->kind == KIND_TRUE || f->kind == KIND_FALSE) return names[f->kind];
  std::string s = std::string(names[f->kind]) + "(" + show(f->leftFormula());
  if (f->right) s += "," + show(f->right);
  return s + ")";
}

std::string describe(const std::string& systemPart, const std::string& specPart) {
  return "system:\n" + systemPart + "\nspecification:\n" + specPart + "\n";
}

// With prelude "a = 2" and expr "a*3" the system part starts "const a = 2;", "const r = a*3;", and
// r evaluates to 6. The remaining lines only complete the description. The result is null when
// parsing fails or r is not bound.
Matrix* evalConst(const std::string& prelude, const std::string& expr) {
  std::string consts = prelude.empty() ? "" : "const " + prelude + ";\n";
  int r = parseText(describe(consts + "const r = " + expr + ";\nvar x: state;\nx = x;",
                             "output horizon: 1;\np(k): x(k) < 1;\np;"));
  if (r != 0) return nullptr;
  Binding* b = findBinding(constantList, "r");
  return b ? b->value->evaluate(constantList) : nullptr;
}

std::string linmcOutput(const std::string& text, const std::string& before, const std::string& arguments) {
  // mkstemp overwrites the X's in place, so this must be a writable array.
  char path[] = "/tmp/linmc-text-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  FILE* p = popen((before + " " + LINMC_BINARY + " " + arguments + " < " + path + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  std::remove(path);
  return out;
}

std::string runLinmc(const std::string& text, const std::string& environment) {
  // A run past its time is killed: it gives no "result: " line at all (after
  // the SIGTERM of a plain timeout it would answer "result: unknown").
  return linmcOutput(text, environment + " timeout -s KILL 120", "");
}

JsonCheck linmcJson(const std::string& text, const std::string& environment) {
  JsonCheck run;
  run.json = linmcOutput(text, environment, "--json");
  const size_t v = run.json.find("\"verdict\": \"");
  // 12 is the length of the searched text, so the one character taken is the first inside the
  // quotes.
  if (v != std::string::npos) run.verdict = run.json.substr(v + 12, 1);
  return run;
}

long JsonCheck::statistic(const char* key) const {
  const size_t at = json.find(std::string("\"") + key + "\":");
  // Skips the key, its two quotes and the colon: for "steps": 42 that is 5 + 3 characters, and
  // atol passes over the blank before 42.
  return at == std::string::npos ? -1L : std::atol(json.c_str() + at + std::strlen(key) + 3);
}

std::string linmcVerdict(const std::string& text) {
  const std::string out = runLinmc(text);
  if (out.find("result: F\n") != std::string::npos) return "F";
  if (out.find("result: T\n") != std::string::npos) return "T";
  return "no verdict";
}

// Directory iteration has no specified order, so neither do the cases within a folder.
std::vector<std::filesystem::path> plainCorpusCases(const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> cases;
  for (const std::string& directory : folders)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      const std::filesystem::path& path = entry.path();
      if (path.extension() != ".lmc") continue;
      std::filesystem::path args = path;
      // replace_extension changes the copy args, a.lmc to a.args, and leaves path as it was.
      if (std::filesystem::exists(args.replace_extension(".args"))) continue;
      if (path.string().find("/replay-options/") != std::string::npos) continue;
      cases.push_back(path);
    }
  return cases;
}

std::string runCommand(const std::string& command, int* exitStatus) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  // Reads to the end of the output before pclose, so the command can't block on a full pipe while
  // being waited for.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int s = pclose(p);
  if (exitStatus) *exitStatus = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}
