#include "driver/CheckSequence.h"

#include <cstdio>

#include "driver/Checker.h"
#include "system/Unrolling.h"

void runCheckSequence(Formula* spec) {
  Checker& c = theChecker;
  prepareUnrolling();
  buildStationaryRows();
  attachAtoms();
  c.prepare(spec);
  c.collectAtoms();
  for (Node* v : items<Node>(c.graph)) {
    if (!v->onPath) v->onPath = new int[c.acceptanceCount];
    for (int i = 0; i < c.acceptanceCount; ++i) v->onPath[i] = 0;
  }
  c.findLoops();
  c.expandLoop();
  c.check();
  c.queue.destroy();
  // Whatever the parser reports next on standard error comes after the verdict.
  std::fflush(stdout);
}
