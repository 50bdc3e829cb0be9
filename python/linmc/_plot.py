"""Result.plot: a counterexample's signals with the atoms' thresholds (matplotlib)."""

from __future__ import annotations

import re
from dataclasses import dataclass

import numpy as np

_NAME = r"[A-Za-z_][A-Za-z0-9_]*"
_ATOM = re.compile(rf"^\s*({_NAME})\s*\(\s*({_NAME})\s*\)\s*:(.*?)(<=|>=|<|>)(.*)$", re.S)
_REFERENCE = rf"^\s*({_NAME})\s*(?:\[\s*(\d+)\s*\])?\s*\(\s*{{param}}\s*\)\s*$"


@dataclass
class _Threshold:
    atom: str
    signal: str
    index: int
    above: bool  # the atom holds above the line (signal > constant)
    value: float


def _statements(description: str):
    text = re.sub(r"#[^\n]*", "", description)
    spec = text.split("specification", 1)[1] if "specification" in text else ""
    return spec.split(";")


def thresholds(description: str, counterexample) -> list[_Threshold]:
    """Atoms of the form SIGNAL(k) REL CONSTANT (or the reverse) with the constant's value.

    The value is read back from the run: the margin is how far the atom's
    relation holds, so signal + margin (or signal - margin) is the constant.
    """
    found = []
    for statement in _statements(description):
        m = _ATOM.match(statement)
        if not m or m.group(1) not in counterexample.atoms:
            continue
        name, param, left, relation, right = m.groups()
        reference = re.compile(_REFERENCE.format(param=re.escape(param)))
        less = relation in ("<", "<=")
        for side, other, signal_left in ((left, right, True), (right, left, False)):
            r = reference.match(side)
            if not r or re.search(rf"{_NAME}\s*\(", other):
                continue
            try:
                values = counterexample.signal(r.group(1))
            except KeyError:
                break
            index = int(r.group(2) or 0)
            if index >= values.shape[1]:
                break
            margin = counterexample.atoms[name].margin
            finite = np.isfinite(margin) & np.isfinite(values[:, index])
            if not finite.any():
                break
            k = int(np.argmax(finite))
            # signal <= c: margin = c - signal; c <= signal: margin = signal - c.
            plus = less == signal_left
            value = values[k, index] + margin[k] if plus else values[k, index] - margin[k]
            found.append(_Threshold(name, r.group(1), index, not plus, float(value)))
            break
    return found


def plot(result, which: int = 0, *, signals=None, ax=None, dt=None):
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:  # pragma: no cover - depends on the environment
        raise ImportError("Result.plot needs matplotlib: pip install matplotlib") from e
    if not result.counterexamples:
        raise ValueError(f"the verdict is {result.verdict}: there is no counterexample to plot")
    cx = result.counterexamples[which]
    tables = [("input", cx.inputs), ("output", cx.outputs), ("state", cx.states)]
    if signals is None:
        chosen = [(kind, name) for kind, table in reversed(tables) for name in table]
    else:
        chosen = []
        for name in signals:
            kind = next((k for k, t in tables if name in t), None)
            if kind is None:
                raise KeyError(f"no signal named {name}")
            chosen.append((kind, name))
    lines = thresholds(result.description, cx)
    time = cx.steps * dt if dt else cx.steps
    if ax is None:
        fig, axes = plt.subplots(len(chosen), 1, sharex=True, squeeze=False,
                                 figsize=(7, 1.0 + 1.8 * len(chosen)))
        axes = list(axes[:, 0])
    else:
        axes = list(np.atleast_1d(ax))
        if len(axes) != len(chosen):
            raise ValueError(f"ax must hold {len(chosen)} axes, one per signal")
        fig = axes[0].figure
    step = (time[1] - time[0]) if len(time) > 1 else 1
    for panel, (kind, name) in zip(axes, chosen):
        values = dict(tables)[kind][name]
        for i in range(values.shape[1]):
            label = name if values.shape[1] == 1 else f"{name}[{i}]"
            panel.plot(time, values[:, i], drawstyle="steps-post" if kind == "input" else "default",
                       marker="." if kind != "input" else None, label=label)
        for t in lines:
            if t.signal != name:
                continue
            panel.axhline(t.value, linestyle="--", linewidth=1, color="0.35")
            panel.annotate(t.atom, (time[-1], t.value), fontsize=8, color="0.35",
                           xytext=(2, 2), textcoords="offset points")
            broken = ~cx.atoms[t.atom].holds
            for k in np.flatnonzero(broken):
                panel.axvspan(time[k] - step / 2, time[k] + step / 2, color="tab:red", alpha=0.15, linewidth=0)
        panel.set_ylabel(f"{name} ({kind})")
        if values.shape[1] > 1:
            panel.legend(loc="best", fontsize=8)
        panel.grid(True, alpha=0.3)
    axes[-1].set_xlabel("time [s]" if dt else "step k")
    axes[0].set_title(f"counterexample {which + 1} of {len(result.counterexamples)} (H = {result.H}, U = {result.U})",
                      fontsize=10)
    return fig
