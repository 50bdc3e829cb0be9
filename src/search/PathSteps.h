// The path steps of a check: allocated from blocks and shared by their
// children through `parent`. Each step counts its references (its children,
// and its own while it waits in a pending list or for its answer); the last
// release frees it and releases its parent, so the steps held at any time are
// the live prefixes and their ancestors, not every prefix ever explored.
#pragma once

struct Checker;
struct Node;
struct PathStep;
struct Set;

// A new step holding one reference (its own) and one on parent. Ends the run
// with the path-prefix limit message when too many steps are held.
PathStep* newPathStep(PathStep* parent, Checker* checker, Node* node, Set* loopSet, int depth);

// Drops one reference to step; at the last one the step is freed.
void releasePathStep(PathStep* step);

// Steps held now.
long pathStepsHeld();

// Frees every step (for harnesses that run several checks).
void resetPathSteps();
