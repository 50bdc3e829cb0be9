#include "language/Source.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/Fatal.h"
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
int previousLine = 0, beforePreviousLine = 0;                // their lines
const char* previousName = nullptr;                          // an identifier's text (kept by the parser)
const char* beforePreviousName = nullptr;
int statementSecond = 0;  // the statement's second token
const char* statementStartName = nullptr;  // its first token's text when a name
std::string lastSyntaxHint;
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
    statementSecond = 0;
    statementStartName = token == TOK_IDENTIFIER ? name : nullptr;
    atomStatement = false;
  }
  ++statementTokens;
  if (statementTokens == 2) statementSecond = token;
  if (token == '[') ++bracketDepth;
  if (token == ']' && bracketDepth > 0) --bracketDepth;
  if (statementTokens == 2) atomStatement = inSpecification && statementStart == TOK_IDENTIFIER && token == '(';
  if (statementTokens == 3 && atomStatement && token == TOK_IDENTIFIER && name && std::strlen(name) < sizeof parameter)
    std::strcpy(parameter, name);
  beforePrevious = previous;
  previous = token;
  beforePreviousLine = previousLine;
  previousLine = currentLine();
  beforePreviousName = previousName;
  previousName = token == TOK_IDENTIFIER ? name : nullptr;
}

void resetSource() {
  source.clear();
  inStatements = true;
  inSpecification = false;
  statementLine = statementTokens = statementStart = statementSecond = previous = beforePrevious = bracketDepth = 0;
  previousLine = beforePreviousLine = 0;
  previousName = beforePreviousName = statementStartName = nullptr;
  lastSyntaxHint.clear();
  atomStatement = false;
  std::strcpy(parameter, "k");
}

void leaveStatements() { inStatements = false; }

void noteStatement(const char* message, const FatalDetails& details) {
  const char* name = details.name;
  if (inStatements && details.kind == FatalKind::SignalAsAtom && findVariable(name)) {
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
  if (atomStatement && details.kind == FatalKind::UnknownVariable && findVariable(name)) {
    char hint[512];
    std::snprintf(hint, sizeof hint, "%s is a signal; write it with its time argument, as %s(%s)", name, name, parameter);
    std::fprintf(stderr, "  hint: %s\n", hint);
    setFatalHint(hint);
  }
}

namespace {

// The one-letter operators, which the scanner never reads as names.
const char* reservedLetter(int token) {
  switch (token) {
    case TOK_TRUE: return "T";
    case TOK_FALSE: return "F";
    case TOK_NEXT: return "X";
    case TOK_UNTIL: return "U";
    case TOK_RELEASE: return "R";
    default: return nullptr;
  }
}

// Tokens that can begin a formula's operand.
bool beginsOperand(int token) {
  switch (token) {
    case TOK_IDENTIFIER: case '(': case TOK_NOT: case TOK_NEXT: case TOK_ALWAYS: case TOK_EVENTUALLY:
    case TOK_TRUE: case TOK_FALSE:
      return true;
    default:
      return false;
  }
}

bool isName(const char* name, const char* text) { return name && std::strcmp(name, text) == 0; }

std::string reservedHint(const char* letter) {
  return std::string(letter) + " is an operator (T, F, X, U and R are reserved) and cannot name a variable, a constant " +
         "or an atom; choose a longer name, such as " + letter + "max";
}

std::string chooseSyntaxHint(bool expectsName, bool expectsSemicolon) {
  const int token = previous, before = beforePrevious;
  // A reserved letter where a name belongs.
  if (reservedLetter(token) && expectsName) return reservedHint(reservedLetter(token));
  // An atom named T or F after the first atom: the formula's constant, then
  // "(" where nothing may follow it.
  if (inSpecification && reservedLetter(statementStart) && statementSecond == '(' && statementTokens == 2)
    return reservedHint(reservedLetter(statementStart));
  // G and F for always and eventually: "F p", "G p", "G (p -> q)" (read as
  // the start of an atom G(PARAM) until its parameter is not one name).
  const bool prefixLetter = before == TOK_FALSE || (before == TOK_IDENTIFIER && isName(beforePreviousName, "G"));
  const bool atomLikeG = statementStart == TOK_IDENTIFIER && statementSecond == '(' && statementTokens >= 3 &&
                         statementTokens <= 5 && token != ':' && isName(statementStartName, "G");
  if (inSpecification && ((!atomStatement && prefixLetter && beginsOperand(token)) || atomLikeG))
    return "always and eventually are written [] and <>: [] p for G p, <> p for F p";
  if (token == '=' && before == '=') return "equality is written with one =, as in x(k) = 1; == is no operator";
  if (token == '&') return "and is written /\\, as in p /\\ q; && is no operator";
  if (token == '|') return "or is written \\/, as in p \\/ q; || is no operator";
  // A ';' missing at the end of a line is found at the first token after it.
  if (expectsSemicolon && before != 0 && (token == 0 || previousLine > beforePreviousLine))
    return "line " + std::to_string(beforePreviousLine) + " may lack its ';' (the error is found at " +
           (token == 0 ? "the end of the input)" : "the token after it)");
  return "";
}

}  // namespace

void noteSyntaxError(bool expectsName, bool expectsSemicolon) {
  lastSyntaxHint = chooseSyntaxHint(expectsName, expectsSemicolon);
  if (!lastSyntaxHint.empty()) std::fprintf(stderr, "  hint: %s\n", lastSyntaxHint.c_str());
}

const char* syntaxErrorHint() { return lastSyntaxHint.c_str(); }

int currentStatement(std::string& text) {
  if (!inStatements || statementLine == 0) return 0;
  text = shownLine(statementLine);
  return statementLine;
}
