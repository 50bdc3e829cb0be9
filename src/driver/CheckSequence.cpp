/*
 * Bounds the size of the parsed formula, prepares the model, then drives the shared theChecker
 * from graph to loops to path search. Each stage reads what the one before left behind, so the
 * order is fixed.
 */
#include "driver/CheckSequence.h"

#include <cstdio>
#include <vector>

#include "driver/Fatal.h"
#include "driver/Limits.h"
#include "driver/Output.h"

#include "driver/Checker.h"
#include "system/Unrolling.h"

namespace {

// Operators and atoms of the formula.
long formulaSize(const Formula* spec) {
  long size = 0;
  // An explicit stack keeps deep formulas off the call stack. An until over p and a conjunction of
  // two atoms counts 5.
  std::vector<const Formula*> pending{spec};
  while (!pending.empty()) {
    const Formula* f = pending.back();
    pending.pop_back();
    ++size;
    if (f->kind == KIND_ATOM || f->kind == KIND_TRUE || f->kind == KIND_FALSE) continue;
    pending.push_back(f->leftFormula());
    if (f->right) pending.push_back(f->right);
  }
  return size;
}

}  // namespace

void runCheckSequence(Formula* spec) {
  const long size = formulaSize(spec);
  if (size > kMaxFormulaSize)
    fatal("Error: the specification is too large (%ld operators and atoms; at most %d).\n", size, kMaxFormulaSize);
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
  checkFormula(spec);
  // Whatever the parser reports next on standard error comes after the verdict.
  flushOutput();
}

void checkFormula(Formula* spec) {
  Checker& c = theChecker;
  c.prepare(spec);
  c.collectAtoms();
  for (Node* v : items<Node>(c.graph)) {
    // prepare settles acceptanceCount, so this follows it; searchLoop takes a 1 here as already on
    // its path.
    if (!v->onPath) v->onPath = new int[c.acceptanceCount];
    for (int i = 0; i < c.acceptanceCount; ++i) v->onPath[i] = 0;
  }
  c.findLoops();
  c.expandLoop();
  c.check();
  c.queue.destroy();
}
