// How the formula was written: which implications (->, <->) stand without
// parentheses, for the warnings on the left operand of U and R and of /\ and
// \/, and which nodes are implications, for the check of a vacuous premise.
#pragma once

struct Formula;

// a -> b and a <-> b as built by the grammar, remembered as written without parentheses.
Formula* writtenImplication(Formula* a, Formula* b);
Formula* writtenEquivalence(Formula* a, Formula* b);
// ( f ): f is no longer bare.
Formula* parenthesized(Formula* f);
// left U right, left R right; warns (once a description) when left is a bare
// implication, which groups as (a -> b) U c.
Formula* untilOrRelease(int kind, Formula* left, Formula* right);

// Warns (once a description) when a written /\ or \/ has a bare implication
// as its left operand: 'p -> a /\ b' groups as '(p -> a) /\ b'. (Written the
// other way round, 'a /\ b -> p' groups as '(a /\ b) -> p', as usually meant.)
void warnMixedImplications(const Formula* spec);

// Whether f was written as an implication; its premise then.
bool isImplication(const Formula* f);
Formula* premiseOf(const Formula* implication);

// Forgets what was noted (a new description follows).
void resetPrecedence();
