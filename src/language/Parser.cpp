#include "language/Parser.h"

#include "language/Scanner.h"
#include "language/Symbols.h"
#include "logic/Formula.h"
#include "system/Horizon.h"
#include "system/System.h"

int yyparse();

SpecificationHandler specificationHandler = nullptr;

int parseDescription(FILE* in, SpecificationHandler onSpecification) {
  specificationHandler = onSpecification;
  restartScanner(in);
  return yyparse();
}

void resetModel() {
  theSystem = System();
  theHorizon = Horizon();
  constantList = nullptr;
  atomList = nullptr;
}
