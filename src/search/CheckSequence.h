// The whole check of one description, run once the parser has read all of it
// without a syntax error.
#pragma once

struct Formula;

// The reading of --all-runs for the checks that follow (set before the
// description is parsed): every run of steps 0 .. H counts, no rest is
// asked for, and the claim is read on the finite word w(0) .. w(H).
void setAllRuns(bool allRuns);

// spec is the specification as parsed, not negated. Prints any
// counterexamples and the verdict.
void runCheckSequence(Formula* spec);

// The checker's part of the sequence on a model already prepared: graph,
// loops, path search, verdict (through the checker's report).
void checkFormula(Formula* spec);

// The first half of checkFormula: the graph of the negated spec and every
// node's loop sets, with the device queue set up; the path search is next.
void findLoopSets(Formula* spec);
