// After a verdict T: whether it says anything. Only runs that rest at a fixed
// point from step H on are checked, so a premise that no such run satisfies
// makes an implication hold vacuously. The premise is checked by the checker
// itself (a check of its negation), silently.
#pragma once

struct Formula;

// For a specification written as P -> Q and answered T: warns when no resting
// run satisfies P.
void warnIfVacuous(Formula* spec);

// Whether some run that rests from step H on satisfies f (a full check of !f,
// printing nothing); also true when that check cannot rule such a run out
// (candidates dropped by the simulation check, undecided questions).
bool someRestingRunSatisfies(Formula* f);
