// The picture of replayed counterexamples: one SVG with a column of panels per
// counterexample, one panel per state, input and output over the steps, the
// threshold of every atom that compares one signal with a constant, and a
// strip per atom with its truth at each step; the atom occurrences that make
// the claim fail are outlined and their steps shaded.
#pragma once

#include <string>
#include <vector>

struct Replay;

std::string replaySvg(const std::vector<Replay>& replays, const std::string& title);
