/*
 * Runs the steps of a check in the order they depend on each other, from the model's rows to the
 * path search.
 */
#include "search/CheckSequence.h"

#include <cstdio>
#include <vector>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "base/Output.h"

#include "search/Checker.h"
#include "system/Unrolling.h"


void setAllRuns(bool allRuns) {
  theHorizon.allRuns = allRuns;
  Formula::finiteWords = allRuns;
}

void runCheckSequence(Formula* spec) {
  checkFormulaSize(spec);
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
  checkFormula(spec);
  // Whatever the parser reports next on standard error comes after the verdict.
  flushOutput();
}

void findLoopSets(Formula* spec) {
  Checker& c = theChecker;
  c.prepare(spec);
  c.collectAtoms();
  for (Node* v : items<Node>(c.graph)) {
    // Allocated once per node, then cleared: searchLoop takes a 1 as already on its path.
    if (!v->onPath) v->onPath = new int[c.acceptanceCount];
    for (int i = 0; i < c.acceptanceCount; ++i) v->onPath[i] = 0;
  }
  if (theHorizon.allRuns) {
    c.closeFiniteRuns();
    return;
  }
  c.findLoops();
  c.expandLoop();
}

void checkFormula(Formula* spec) {
  findLoopSets(spec);
  theChecker.check();
  // Pairs with the queue.init in prepare, so a later check can set the queue up again.
  theChecker.queue.destroy();
}
