// Where the parser is in the description: the text read so far and the
// statement being read, so that an error found by a statement can name its
// line ("  at line N: TEXT") and give a hint for common slips.
#pragma once

#include <cstddef>
#include <string>

#include "base/Fatal.h"

// Appends what the scanner has read.
void recordSource(const char* text, size_t length);

// Called with every token the parser receives (name: the identifier's text
// or null); a statement begins after a ';' and after "system :" or
// "specification :".
void noteToken(int token, const char* name);

// Forgets the text and the statement (a new description follows).
void resetSource();

// Statements are over (the check starts): later errors name no line.
void leaveStatements();

// The fatal-error note of the input language: the statement's line (when
// the message ends its line), and a hint, chosen by the error's kind and
// name, for a signal written without its time argument in an atom or
// written in the formula.
void noteStatement(const char* message, const FatalDetails& details);

// After a syntax error's two lines: a hint line on standard error when the
// offending token (the last one noted) is a common slip, judged from the
// tokens before it and from whether the parser's state expects a name or a
// ';' there. Kept for syntaxErrorHint.
void noteSyntaxError(bool expectsName, bool expectsSemicolon);

// The hint of the last syntax error; empty when it had none.
const char* syntaxErrorHint();

// The first line of the statement being read and its text as the note shows
// it; 0 (and text untouched) outside the statements. For a syntax error's report.
int currentStatement(std::string& text);
