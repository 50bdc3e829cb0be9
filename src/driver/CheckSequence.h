// The whole check of one description, run once the parser has read all of it
// without a syntax error.
#pragma once

struct Formula;

// spec is the specification as parsed, not negated. Prints any
// counterexamples and the verdict.
void runCheckSequence(Formula* spec);

// The checker's part of the sequence on a model already prepared: graph,
// loops, path search, verdict (through the checker's report).
void checkFormula(Formula* spec);

// The first half of checkFormula: the graph of the negated spec and every
// node's loop sets, with the device queue set up; the path search is next.
void findLoopSets(Formula* spec);
