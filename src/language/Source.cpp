#include "language/Source.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/Fatal.h"
#include "grammar.hpp"
#include "language/Symbols.h"
#include "language/Scanner.h"

namespace {

std::string source;
bool inStatements = true;
bool inSpecification = false;
int statementLine = 0;     // 0 before the first token
int statementTokens = 0;   // tokens of the statement so far
int statementStart = 0;    // its first token
bool atomStatement = false;  // NAME ( PARAM ) : in the specification section
char parameter[64] = "k";  // an atom's parameter name
int previous = 0, beforePrevious = 0;
int bracketDepth = 0;  // inside a matrix literal ';' separates rows

constexpr size_t kShownCharacters = 100;

// Line n of the text read, without its surrounding blanks (a long line cut
// short, with "..."); empty when the text does not reach it.
std::string shownLine(int n) {
  const char* at = source.c_str();
  for (int line = 1; line < n && at; ++line) {
    at = std::strchr(at, '\n');
    if (at) ++at;
  }
  if (!at) return "";
  const char* end = std::strchr(at, '\n');
  if (!end) end = at + std::strlen(at);
  while (at < end && std::strchr(" \t\r", *at)) ++at;
  while (end > at && std::strchr(" \t\r", end[-1])) --end;
  const size_t shown = static_cast<size_t>(end - at);
  if (shown > kShownCharacters) return std::string(at, kShownCharacters) + "...";
  return std::string(at, shown);
}

// Writes "  at line N: TEXT" for line n, and keeps both for the error's details.
void writeLine(int n) {
  const char* at = source.c_str();
  for (int line = 1; line < n && at; ++line) {
    at = std::strchr(at, '\n');
    if (at) ++at;
  }
  if (!at) return;
  const std::string text = shownLine(n);
  std::fprintf(stderr, "  at line %d: %s\n", n, text.c_str());
  setFatalStatement(n, text.c_str());
}

// NAME when message is the given head, NAME and the tail; else empty.
bool nameIn(const char* message, const char* head, const char* tail, char* name, size_t size) {
  const size_t h = std::strlen(head), t = std::strlen(tail), m = std::strlen(message);
  if (m <= h + t || std::strncmp(message, head, h) != 0 || std::strcmp(message + m - t, tail) != 0) return false;
  const size_t n = m - h - t;
  if (n + 1 > size) return false;
  std::memcpy(name, message + h, n);
  name[n] = '\0';
  return true;
}

}  // namespace

void recordSource(const char* text, size_t length) { source.append(text, length); }

void noteToken(int token, const char* name) {
  const bool starts = statementLine == 0 || (previous == ';' && bracketDepth == 0) ||
                      (previous == ':' && (beforePrevious == TOK_SYSTEM || beforePrevious == TOK_SPECIFICATION));
  if (token == TOK_SPECIFICATION) inSpecification = true;
  if (starts) {
    statementLine = currentLine();
    statementTokens = 0;
    statementStart = token;
    atomStatement = false;
  }
  ++statementTokens;
  if (token == '[') ++bracketDepth;
  if (token == ']' && bracketDepth > 0) --bracketDepth;
  if (statementTokens == 2) atomStatement = inSpecification && statementStart == TOK_IDENTIFIER && token == '(';
  if (statementTokens == 3 && atomStatement && token == TOK_IDENTIFIER && name && std::strlen(name) < sizeof parameter)
    std::strcpy(parameter, name);
  beforePrevious = previous;
  previous = token;
}

void resetSource() {
  source.clear();
  inStatements = true;
  inSpecification = false;
  statementLine = statementTokens = statementStart = previous = beforePrevious = bracketDepth = 0;
  atomStatement = false;
  std::strcpy(parameter, "k");
}

void leaveStatements() { inStatements = false; }

void noteStatement(const char* message) {
  char name[128];
  if (inStatements && nameIn(message, "Unknown variable ", ".", name, sizeof name) && findVariable(name)) {
    // The formula names an atom; a signal needs one of its own.
    char hint[512];
    std::snprintf(hint, sizeof hint,
                  "%s is a signal; the formula is written over atoms: define one, for example low(k) : %s(k) <= 1; "
                  "and write low",
                  name, name);
    std::fprintf(stderr, "\n  hint: %s\n", hint);
    if (statementLine > 0) setFatalStatement(statementLine, shownLine(statementLine).c_str());
    setFatalHint(hint);
    return;
  }
  if (!inStatements || statementLine == 0 || message[0] == '\0' || message[std::strlen(message) - 1] != '\n') return;
  writeLine(statementLine);
  if (atomStatement && nameIn(message, "Error: unknown variable ", ".\n", name, sizeof name) && findVariable(name)) {
    char hint[512];
    std::snprintf(hint, sizeof hint, "%s is a signal; write it with its time argument, as %s(%s)", name, name, parameter);
    std::fprintf(stderr, "  hint: %s\n", hint);
    setFatalHint(hint);
  }
}

int currentStatement(std::string& text) {
  if (!inStatements || statementLine == 0) return 0;
  text = shownLine(statementLine);
  return statementLine;
}
