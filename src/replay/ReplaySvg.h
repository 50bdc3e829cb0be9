// The picture of replayed counterexamples: one SVG with a block of panels per
// counterexample (several in a grid of small multiples), one panel per state,
// input and output over the steps, the threshold of every atom that compares
// one signal with a constant over the steps the atom reads it at (at its one
// step for an atom at a fixed step), and a strip per atom with its truth at
// each step; the atom occurrences that make the claim fail are outlined, and
// the steps whose values they read are shaded in the signals' panels.
#pragma once

#include <string>
#include <vector>

struct Replay;

// With a sample time (seconds per step, above 0) the time axes are in seconds.
std::string replaySvg(const std::vector<Replay>& replays, const std::string& title, double sampleTime = 0.0);
