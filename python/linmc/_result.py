"""What a check gives: the verdict, the counterexamples as arrays, statistics and warnings."""

from __future__ import annotations

import copy
import re
from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class CheckWarning:
    """A warning of a check.

    kind is one of "vacuous" (a T whose premise no resting run satisfies),
    "not-resting" (a T that a run of steps 0 .. H which does not rest breaks:
    check with all_runs=True),
    "precedence" (an implication without parentheses as the left operand of
    U or R), "dropped" (candidate counterexamples that failed the check by
    simulation), "undecided" (closing questions that could not be decided
    numerically: a counterexample may have been missed), "unconfirmed"
    (infeasible answers that exact arithmetic could not confirm; the search
    went on past them as if feasible) or "other".
    """

    kind: str
    message: str


def _warning(message: str) -> CheckWarning:
    if "holds vacuously" in message:
        kind = "vacuous"
    elif "that does not rest breaks the claim" in message:
        kind = "not-resting"
    elif "all binary operators share one priority" in message:
        kind = "precedence"
    elif "failed the check by simulation" in message:
        kind = "dropped"
    elif "could not be decided" in message:
        kind = "undecided"
    elif "could not be confirmed in exact arithmetic" in message:
        kind = "unconfirmed"
    else:
        kind = "other"
    return CheckWarning(kind, message)


@dataclass(frozen=True)
class AtomTrace:
    """An atom along a counterexample: truth and margin per step (0 .. H+1)."""

    holds: np.ndarray   # bool, shape (H+2,)
    margin: np.ndarray  # float, shape (H+2,)


def _signals(steps, kind: str) -> dict[str, np.ndarray]:
    """Per signal name an array of shape (steps, length) from the JSON steps."""
    if not steps:
        return {}
    lengths: dict[str, int] = {}
    for c in steps[0][kind]:
        lengths[c["name"]] = max(lengths.get(c["name"], 0), c["index"] + 1)
    arrays = {name: np.zeros((len(steps), n)) for name, n in lengths.items()}
    for k, step in enumerate(steps):
        for c in step[kind]:
            arrays[c["name"]][k, c["index"]] = c["value"]
    return arrays


class Counterexample:
    """One counterexample: a run that rests from step H on and violates the claim.

    states, inputs and outputs map each signal's name to an array of shape
    (H+2, length): row k is the signal at step k, for k = 0 .. H+1 (the
    step after H shows the rest). atoms maps each atom's name to its
    AtomTrace. initial_state is x(0); input_sequence the inputs u(0) .. u(U),
    one row each (held from U on). rests, violates and confirmed are the
    checker's own checks of the run by simulation.
    """

    def __init__(self, block: dict):
        self._block = block
        steps = block["steps"]
        self.steps = np.array([s["step"] for s in steps], dtype=int)
        self.states = _signals(steps, "states")
        self.inputs = _signals(steps, "inputs")
        self.outputs = _signals(steps, "outputs")
        self.atoms: dict[str, AtomTrace] = {}
        if steps:
            for a, atom in enumerate(steps[0]["atoms"]):
                self.atoms[atom["name"]] = AtomTrace(
                    np.array([s["atoms"][a]["holds"] for s in steps], dtype=bool),
                    np.array([s["atoms"][a]["margin"] for s in steps], dtype=float))
        self.initial_state = np.array(block["initialState"], dtype=float)
        u = block["inputs"]
        width = len(u[0]) if u else 0
        self.input_sequence = np.array(u, dtype=float).reshape(len(u), width)
        self.rests = bool(block["rests"])
        self.violates = bool(block["violates"])
        self.confirmed = bool(block["confirmed"])

    def signal(self, name: str) -> np.ndarray:
        """The signal of that name, looked up as the language does: input, output, state."""
        for table in (self.inputs, self.outputs, self.states):
            if name in table:
                return table[name]
        raise KeyError(name)

    def __getitem__(self, name: str) -> np.ndarray:
        return self.signal(name)

    def to_dict(self) -> dict:
        return copy.deepcopy(self._block)

    def __repr__(self) -> str:
        names = ", ".join([*self.states, *self.inputs, *self.outputs])
        return f"<Counterexample steps 0..{self.steps[-1] if len(self.steps) else -1}: {names}>"


class Result:
    """The outcome of a check.

    verdict is "T" (the claim holds on every run that rests from step H on)
    or "F" (counterexamples found); holds is verdict == "T". H and U are the
    horizons the check used; statistics holds the search's figures, warnings
    the CheckWarning list; to_dict() is the document linmc --json writes.
    """

    def __init__(self, document: dict, description: str, dt: float | None = None):
        self._document = document
        self.description = description
        self.dt = dt
        self.verdict: str = document["verdict"]
        self.holds = self.verdict == "T"
        self.H: int = document["H"]
        self.U: int = document["U"]
        self.signals: dict = document["signals"]
        self.counterexamples = [Counterexample(b) for b in document["counterexamples"]]
        self.statistics: dict = dict(document["statistics"])
        self.warnings = [_warning(w) for w in document["warnings"]]

    def to_dict(self) -> dict:
        """The JSON document of the check, as linmc --json writes it."""
        return copy.deepcopy(self._document)

    def plot(self, counterexample: int = 0, *, signals=None, ax=None, dt: float | None = None):
        """Plots one counterexample with matplotlib; returns the figure.

        One panel per signal (all of them by default; signals= a list of
        names picks some). The threshold of every atom that compares one
        signal at step k with a constant is drawn dashed in that signal's
        panel, and the steps where that atom fails are shaded. Time is in
        steps, or in seconds when dt (here or from the System) is known.
        ax, when given, holds one matplotlib axes per panel.
        """
        from ._plot import plot
        return plot(self, counterexample, signals=signals, ax=ax, dt=self.dt if dt is None else dt)

    def __repr__(self) -> str:
        extra = f", {len(self.warnings)} warning(s)" if self.warnings else ""
        return (f"<Result verdict={self.verdict} H={self.H} U={self.U} "
                f"counterexamples={len(self.counterexamples)}{extra}>")
