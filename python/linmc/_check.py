"""linmc.check: one description through the checker in this process."""

from __future__ import annotations

import json
import os
import re
import warnings as _warnings
from typing import Callable

from . import _core
from ._errors import DescriptionError, Error, LinmcWarning, ResourceLimitError
from ._result import Result

# Messages of the limits that keep a check within the machine.
_LIMIT = re.compile(r"too large|too complex|more than \d|out of memory")
_AT_LINE = re.compile(r"^  at line (\d+): (.*)$", re.M)
_SYNTAX = re.compile(r"^error\((\d+)\): (.*)\n(.*)", re.M)


def _read(description) -> str:
    if isinstance(description, os.PathLike):
        with open(description, encoding="utf-8") as f:
            return f.read()
    if not isinstance(description, str):
        raise TypeError("check() takes a description (str) or a path (str or os.PathLike)")
    if "\n" not in description and os.path.isfile(description):
        with open(description, encoding="utf-8") as f:
            return f.read()
    return description


_ATOM_START = re.compile(r"\s*[A-Za-z_][A-Za-z0-9_]*\s*\(\s*[A-Za-z_][A-Za-z0-9_]*\s*\)\s*:")


def _with_input_horizon(text: str, u: int) -> str:
    """The text with "input horizon : u;" put in front of its first atom, on the same line.

    The atoms are built for the input horizon set before them, so a
    replacement must come first; the checker sets both horizons again once
    the description has parsed.
    """
    masked = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), text)
    spec = re.search(r"\bspecification\s*:", masked)
    if not spec:
        return text
    start = spec.end()
    while start < len(masked):
        end = masked.find(";", start)
        m = _ATOM_START.match(masked, start)
        if m:
            at = start + len(masked[start:m.end()]) - len(masked[start:m.end()].lstrip())
            return text[:at] + f"input horizon : {u}; " + text[at:]
        if end < 0:
            break
        start = end + 1
    return text


def _line(text: str, n: int) -> str | None:
    lines = text.split("\n")
    return lines[n - 1].strip() if 1 <= n <= len(lines) else None


def _horizon(value, name: str) -> int:
    if value is None:
        return -1
    if isinstance(value, bool) or not isinstance(value, int) and not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be an integer")
    value = int(value)
    if value < 0:
        raise ValueError(f"{name} must be at least 0")
    if value > _core.max_horizon:
        raise ResourceLimitError(f"{name} {value} is too large (at most {_core.max_horizon})")
    return value


def _raise_error(status: int, stderr: str, text: str):
    if status == _core.SYNTAX_ERROR:
        m = _SYNTAX.search(stderr)
        if m:
            line = int(m.group(1))
            token = m.group(3)
            message = m.group(2) + (f" at '{token}'" if token else " at the end of the description")
            raise DescriptionError(message, line, _line(text, line))
        raise DescriptionError(stderr.strip() or "syntax error")
    if status == _core.PARSER_STACK:
        raise ResourceLimitError(stderr.strip() or "the description nests too deeply")
    if status == _core.OUT_OF_MEMORY:
        raise ResourceLimitError("out of memory")
    # A fatal error: the message, then possibly the statement's line and hints.
    first = stderr.split("\n  ")[0].strip()
    message = first[len("Error: "):] if first.startswith("Error: ") else first
    m = _AT_LINE.search(stderr)
    if _LIMIT.search(message) and not message.startswith("the number"):
        raise ResourceLimitError(message)
    if message.startswith("error in function"):
        raise Error(message)
    hints = [h.strip() for h in re.findall(r"^  hint: (.*)$", stderr, re.M)]
    if hints:
        message += " (hint: " + "; ".join(hints) + ")"
    if m:
        raise DescriptionError(message, int(m.group(1)), m.group(2).strip())
    raise DescriptionError(message)


def check(description, *, horizon: int | None = None, input_horizon: int | None = None,
          max_counterexamples: int | None = None, progress: Callable[[dict], None] | None = None,
          dt: float | None = None, all_runs: bool = False) -> Result:
    """Checks a description (its text, or the path of a file that holds it).

    horizon and input_horizon, when given, replace the description's output
    horizon H and input horizon U. max_counterexamples keeps at most that many
    counterexamples (all by default). progress, when given, is called about
    twice a second with a dict (depth, horizon, pending, questions, feasible,
    seconds) while the path search runs. dt, the sample time in seconds, is
    only used by Result.plot. all_runs checks every run of steps 0 .. H, read
    on its finite word, as linmc --all-runs does (by default only runs that
    rest from step H on count).

    Raises DescriptionError for an error in the description,
    ResourceLimitError when the check exceeds a limit, KeyboardInterrupt
    when interrupted (the check stops at its next answered question).
    """
    text = _read(description)
    h = _horizon(horizon, "horizon")
    u = _horizon(input_horizon, "input_horizon")
    if max_counterexamples is None:
        n = -1
    else:
        n = int(max_counterexamples)
        if n < 0:
            raise ValueError("max_counterexamples must be at least 0")
    raw = _core.run(text if u < 0 else _with_input_horizon(text, u), h, u, n, progress, bool(all_runs))
    if raw["status"] != _core.VERDICT:
        _raise_error(raw["status"], raw["stderr"], text)
    document = json.loads(raw["json"])
    result = Result(document, text, dt=dt)
    for w in result.warnings:
        _warnings.warn(w.message, LinmcWarning, stacklevel=2)
    return result
