#include "language/Parser.h"

#include "base/Fatal.h"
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

Formula* parsedSpecification = nullptr;

// The statements are over once the formula's semicolon is read; the check
// waits until the whole description has parsed, so that a syntax error after
// the formula gets no verdict.
void keepSpecification(Formula* spec) {
  leaveStatements();
  warnMixedImplications(spec);
  parsedSpecification = spec;
}

}  // namespace

int parseDescription(FILE* in, SpecificationHandler onSpecification) {
  parsedSpecification = nullptr;
  specificationHandler = keepSpecification;
  resetSource();
  resetPrecedence();
  setFatalNote(noteStatement);
  restartScanner(in);
  const int result = yyparse();
  setFatalNote(nullptr);
  if (result == 0 && parsedSpecification) onSpecification(parsedSpecification);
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
