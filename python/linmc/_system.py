"""linmc.System: a plant given as arrays, its atoms, and its description text."""

from __future__ import annotations

import math
import re
from typing import Sequence

import numpy as np

_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_RESERVED = {"const", "var", "system", "specification", "input", "output", "state", "horizon",
             "T", "F", "X", "U", "R"}


def number(value) -> str:
    """A double as the language reads it back to the same bits: the shortest decimal that does."""
    v = float(value)
    if not math.isfinite(v):
        raise ValueError(f"{v} cannot be written in a description (only finite numbers)")
    text = repr(v)
    return text


def _matrix(m: np.ndarray) -> str:
    return "[" + "; ".join(", ".join(number(v) for v in row) for row in m) + "]"


def _names(spec, length: int, what: str) -> list[tuple[str, int]]:
    """Signal groups (name, length): one vector of the given name, or one scalar per name in a list."""
    if isinstance(spec, str):
        groups = [(spec, length)] if length else []
    else:
        spec = list(spec)
        if len(spec) != length:
            raise ValueError(f"{len(spec)} {what} names for {length} {what}s")
        groups = [(name, 1) for name in spec]
    for name, _ in groups:
        if not isinstance(name, str) or not _NAME.match(name) or name in _RESERVED:
            raise ValueError(f"{name!r} cannot name a signal (a letter or underscore, then letters, digits and "
                             "underscores; not a keyword or one of T F X U R)")
    return groups


def _array(a, rows: int | None, cols: int | None, what: str) -> np.ndarray:
    m = np.array(a, dtype=float)
    if m.ndim == 0:
        m = m.reshape(1, 1)
    elif m.ndim == 1:
        # A vector: a column for B and D of one input, a row for C of one output.
        m = m.reshape(-1, 1) if what in ("B", "D") else m.reshape(1, -1)
    if m.ndim != 2:
        raise ValueError(f"{what} must be a matrix, not an array of {m.ndim} dimensions")
    if (rows is not None and m.shape[0] != rows) or (cols is not None and m.shape[1] != cols):
        raise ValueError(f"{what} is {m.shape[0]} x {m.shape[1]}, it must be "
                         f"{rows if rows is not None else 'any'} x {cols if cols is not None else 'any'}")
    if not np.isfinite(m).all():
        raise ValueError(f"{what} holds values that are not finite")
    return m


class System:
    """The plant x(k+1) = A x(k) + B u(k), y(k) = C x(k) + D u(k).

    states, inputs and outputs name the signals: one name for a vector
    signal (as x[n] in the language), or a list of names, one scalar signal
    each. Without C (and D) the system has no outputs; without B (None or
    a matrix with no columns) no inputs. dt, the sample time in seconds, is
    only used to plot in seconds.
    """

    def __init__(self, A, B=None, C=None, D=None, *, states: str | Sequence[str] = "x",
                 inputs: str | Sequence[str] = "u", outputs: str | Sequence[str] = "y", dt: float | None = None):
        self.A = _array(A, None, None, "A")
        n = self.A.shape[0]
        if self.A.shape[1] != n:
            raise ValueError(f"A must be square, it is {n} x {self.A.shape[1]}")
        if n == 0:
            raise ValueError("the system needs at least one state")
        self.B = np.zeros((n, 0)) if B is None else _array(B, n, None, "B")
        m = self.B.shape[1]
        if C is None:
            if D is not None:
                raise ValueError("D without C: give C as well (zeros for outputs of the inputs only)")
            self.C = np.zeros((0, n))
        else:
            self.C = _array(C, None, n, "C")
        p = self.C.shape[0]
        self.D = np.zeros((p, m)) if D is None else _array(D, p, m, "D")
        self.dt = None if dt is None else float(dt)
        self._states = _names(states, n, "state")
        self._inputs = _names(inputs, m, "input")
        self._outputs = _names(outputs, p, "output")
        seen = set()
        for name, _ in [*self._states, *self._inputs, *self._outputs]:
            if name in seen:
                raise ValueError(f"the signal name {name} is given twice")
            seen.add(name)
        self.atoms: dict[str, str] = {}

    @classmethod
    def from_statespace(cls, sys, **names) -> "System":
        """A System from a python-control StateSpace in discrete time (its dt is kept).

        A continuous-time system is refused: discretise it first, for
        example with control.sample_system(sys, Ts) (zero-order hold).
        """
        dt = getattr(sys, "dt", None)
        if dt is None or dt is False or (not isinstance(dt, bool) and dt == 0):
            raise ValueError("the system is in continuous time (dt = 0); linmc checks discrete-time systems: "
                             "discretise it first with control.sample_system(sys, Ts)")
        sample = None if dt is True else float(dt)  # dt = True: discrete with an unknown sample time
        if "dt" in names:
            sample = names.pop("dt")
        A, B, C, D = (np.asarray(getattr(sys, k), dtype=float) for k in "ABCD")
        return cls(A, B if B.size else None, C if C.size else None, D if C.size else None, dt=sample, **names)

    def atom(self, name: str, relation: str) -> "System":
        """Defines the atom name(k) : relation (in the language, over k: "y(k) <= 1.5"); returns self."""
        if not _NAME.match(name) or name in _RESERVED:
            raise ValueError(f"{name!r} cannot name an atom")
        if ";" in relation:
            raise ValueError("one relation without ';'")
        self.atoms[name] = relation.strip()
        return self

    def to_description(self, formula: str | None = None, *, horizon: int | None = None,
                       input_horizon: int | None = None) -> str:
        """The description text of the system, its atoms and (when given) the horizons and the formula.

        Every value is written with the fewest digits that read back as the
        same double. Without a formula the specification section lacks its
        formula, which the description needs before it can be checked.
        """
        lines = ["# Written by linmc.System.to_description.", "system:"]
        n, m, p = self.A.shape[0], self.B.shape[1], self.C.shape[0]
        single = len(self._states) == 1 and len(self._inputs) <= 1 and len(self._outputs) <= 1
        if single:
            consts = [f"A = {_matrix(self.A)}"]
            if m:
                consts.append(f"B = {_matrix(self.B)}")
            if p:
                consts.append(f"C = {_matrix(self.C)}")
                if m:
                    consts.append(f"D = {_matrix(self.D)}")
            lines.append("  const " + ",\n        ".join(consts) + ";")
        decls = [self._decl(g, "state") for g in self._states]
        decls += [self._decl(g, "input") for g in self._inputs]
        decls += [self._decl(g, "output") for g in self._outputs]
        lines.append("  var " + ", ".join(decls) + ";")
        if single:
            x = self._states[0][0]
            u = self._inputs[0][0] if m else None
            lines.append(f"  {x} = A*{x}" + (f" + B*{u}" if m else "") + ";")
            if p:
                y = self._outputs[0][0]
                lines.append(f"  {y} = C*{x}" + (f" + D*{u}" if m else "") + ";")
        else:
            lines += self._equations(self._states, self.A, self.B)
            lines += self._equations(self._outputs, self.C, self.D)
        lines.append("specification:")
        if input_horizon is not None:
            lines.append(f"  input horizon : {int(input_horizon)};")
        if horizon is not None:
            lines.append(f"  output horizon : {int(horizon)};")
        for name, relation in self.atoms.items():
            lines.append(f"  {name}(k) : {relation};")
        if formula is not None:
            lines.append(f"  {formula.strip().rstrip(';')};")
        return "\n".join(lines) + "\n"

    @staticmethod
    def _decl(group, kind: str) -> str:
        name, length = group
        return f"{name}[{length}] : {kind}" if length > 1 else f"{name} : {kind}"

    def _equations(self, targets, left, right) -> list[str]:
        lines = []
        row = 0
        for name, length in targets:
            terms = []
            for groups, matrix in ((self._states, left), (self._inputs, right)):
                col = 0
                for source, width in groups:
                    block = matrix[row:row + length, col:col + width]
                    col += width
                    if np.any(block != 0) or np.any(np.signbit(block)):
                        terms.append(f"{_matrix(block)}*{source}")
            row += length
            if terms:
                lines.append(f"  {name} = " + " + ".join(terms) + ";")
        return lines

    def check(self, formula: str, *, horizon: int | None = None, input_horizon: int | None = None,
              **options):
        """Checks formula (over the atom names) on the system; options as for linmc.check."""
        from ._check import check
        text = self.to_description(formula, horizon=horizon, input_horizon=input_horizon)
        options.setdefault("dt", self.dt)
        return check(text, **options)

    def __repr__(self) -> str:
        n, m, p = self.A.shape[0], self.B.shape[1], self.C.shape[0]
        return f"<System {n} states, {m} inputs, {p} outputs, {len(self.atoms)} atoms>"
