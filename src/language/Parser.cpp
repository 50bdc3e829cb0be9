/*
 * Runs one parse with fresh source and precedence records, and routes the finished formula through
 * startCheck to the caller's handler.
 */
#include "language/Parser.h"

#include "driver/Fatal.h"
#include "language/Precedence.h"
#include "language/Scanner.h"
#include "language/Source.h"
#include "language/Symbols.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

int yyparse();

SpecificationHandler specificationHandler = nullptr;

namespace {

SpecificationHandler userHandler = nullptr;

// The statements are over once the formula's semicolon is read.
void startCheck(Formula* spec) {
  // Comes before the handler so that an error during the check is not blamed on the statement read
  // last.
  leaveStatements();
  userHandler(spec);
}

}  // namespace

int parseDescription(FILE* in, SpecificationHandler onSpecification) {
  userHandler = onSpecification;
  specificationHandler = startCheck;
  resetSource();
  resetPrecedence();
  setFatalNote(noteStatement);
  restartScanner(in);
  const int result = yyparse();
  setFatalNote(nullptr);
  return result;
}

// parseDescription does not call this; without it a second description would add to the first
// one's constants, variables and atoms.
void resetModel() {
  theSystem = System();
  theHorizon = Horizon();
  constantList = nullptr;
  atomList = nullptr;
}
