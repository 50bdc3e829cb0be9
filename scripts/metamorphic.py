#!/usr/bin/env python3
"""Metamorphic fuzzing: derives from each description (the examples, the
end-to-end cases, the fuzzing corpus) variants that must keep its verdict,
checks each with linmc and asserts the same verdict; every counterexample of
a variant answered F must pass linmc-replay on the variant. The variants:

  double-negation   the formula F written ! ! (F)
  always            every [] written ! <> !
  eventually        every <> written ! [] !
  true-premise      true -> (F)
  self-conjunction  (F) /\\ (F)
  renamed           every atom renamed (definitions and formula)
  reordered         the atom definitions in reverse order
  duplicated        an atom defined twice, the formula's first use of it
                    reading the copy
  permuted          two coordinates of the state swapped (rows and columns of
                    the system's matrices, the atoms' references), in
                    descriptions whose system is one state vector with
                    literal matrices
  horizon-option    the horizons given by --horizon and --input-horizon, the
                    description's statements set to 1 and 0 (its
                    counterexamples replayed on the description itself)

A run that gives no verdict (an error, a limit, the time limit) is skipped.
Findings (the description and the variant) go to DIR/findings; the exit
status is 1 when there is one.

usage: metamorphic.py LINMC LINMC_REPLAY SECONDS [SEED] [DIR]"""
import glob
import os
import random
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PER_RUN = 5  # seconds: --time-limit of each run


def env():
    return {k: v for k, v in os.environ.items() if not k.startswith("LINMC_")}


def run_linmc(linmc, text, args=()):
    try:
        r = subprocess.run([linmc, "--quiet", "--time-limit", str(PER_RUN), *args], input=text, capture_output=True,
                           text=True, errors="replace", env=env(), timeout=PER_RUN * 6)
    except subprocess.TimeoutExpired:
        return None, ""
    if r.returncode != 0:
        return None, r.stdout
    for line in reversed(r.stdout.splitlines()):
        if line in ("result: T", "result: F"):
            return line[-1], r.stdout
    return None, r.stdout


def replays(replay, text, output):
    with open(os.path.join(WORK, "variant.lmc"), "w") as f:
        f.write(text)
    r = subprocess.run([replay, os.path.join(WORK, "variant.lmc"), "-"], input=output, capture_output=True,
                       text=True, errors="replace", env=env(), timeout=120)
    return r.returncode == 0


def statements(spec):
    """The statements of the specification section: (start, end) spans, each
    ending after its ';' (a ';' inside brackets separates rows)."""
    spans, depth, start = [], 0, 0
    for i, c in enumerate(spec):
        if c == "[":
            depth += 1
        elif c == "]":
            depth = max(0, depth - 1)
        elif c == ";" and depth == 0:
            spans.append((start, i + 1))
            start = i + 1
    return spans


ATOM = re.compile(r"^\s*([A-Za-z_][A-Za-z_0-9]*)\s*\(\s*[A-Za-z_][A-Za-z_0-9]*\s*\)\s*:", re.S)


def parts(text):
    """(head, atoms, formula, tail): the text before the specification's
    statements, the atom statements as (name, text), the formula's text and
    what follows it; None when the description is not of that shape."""
    text = re.sub(r"#[^\n]*", "", text)
    at = text.find("specification")
    colon = text.find(":", at)
    if at < 0 or colon < 0:
        return None
    head, spec = text[:colon + 1], text[colon + 1:]
    spans = statements(spec)
    if not spans:
        return None
    others, atoms = [], []
    for s, e in spans[:-1]:
        statement = spec[s:e]
        m = ATOM.match(statement)
        if m:
            atoms.append((m.group(1), statement))
        elif re.match(r"^\s*(input|output)\s+horizon", statement):
            others.append(statement)
        else:
            return None
    s, e = spans[-1]
    formula = spec[s:e - 1].strip()
    if not formula or spec[e:].strip():
        return None
    return head + "".join(others), atoms, formula, "\n"


def assemble(head, atoms, formula):
    return head + "".join(a for _, a in atoms) + "\n  " + formula + ";\n"


def rename(formula, old, new):
    return re.sub(r"(?<![A-Za-z_0-9])%s(?![A-Za-z_0-9])" % re.escape(old), new, formula)


def variants(text):
    p = parts(text)
    if not p:
        return
    head, atoms, formula, _ = p
    yield "double-negation", assemble(head, atoms, "! ! (%s)" % formula)
    if "[]" in formula:
        yield "always", assemble(head, atoms, formula.replace("[]", "! <> !"))
    if "<>" in formula.replace("<->", ""):
        yield "eventually", assemble(head, atoms, re.sub(r"(?<!<)<>", "! [] !", formula.replace("<->", "\0")).replace("\0", "<->"))
    yield "true-premise", assemble(head, atoms, "true -> (%s)" % formula)
    yield "self-conjunction", assemble(head, atoms, "(%s) /\\ (%s)" % (formula, formula))
    names = [n for n, _ in atoms]
    if names:
        renamed_atoms, renamed = [], formula
        for n, a in atoms:
            renamed_atoms.append((n + "_r", ATOM.sub(lambda m: m.group(0).replace(n, n + "_r", 1), a, count=1)))
            renamed = rename(renamed, n, n + "_r")
        yield "renamed", assemble(head, renamed_atoms, renamed)
        if len(atoms) > 1:
            yield "reordered", assemble(head, list(reversed(atoms)), formula)
        for n, a in atoms:
            used = re.search(r"(?<![A-Za-z_0-9])%s(?![A-Za-z_0-9])" % re.escape(n), formula)
            if used:
                copy = ATOM.sub(lambda m: m.group(0).replace(n, n + "_dup", 1), a, count=1)
                yield "duplicated", assemble(head, atoms + [(n + "_dup", copy)],
                                             formula[:used.start()] + n + "_dup" + formula[used.end():])
                break
    swapped = permuted(text)
    if swapped:
        yield "permuted", swapped


HORIZON = re.compile(r"\b(input|output)(\s+horizon\s*:\s*)(\d+)")


def horizon_option(text):
    """(variant, options): the description with its horizon statements set to
    small values and the original ones given as options; None without an
    output horizon statement."""
    found = {kind: int(value) for kind, _, value in HORIZON.findall(re.sub(r"#[^\n]*", "", text))}
    if "output" not in found:
        return None
    small = {"output": "1", "input": "0"}
    variant = HORIZON.sub(lambda m: m.group(1) + m.group(2) + small[m.group(1)], text)
    options = ["--horizon", str(found["output"])]
    if "input" in found:
        options += ["--input-horizon", str(found["input"])]
    return variant, options


NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"
EQUATION = re.compile(r"(?P<lhs>[A-Za-z_]\w*)\s*=\s*(?P<terms>(?:\[[^\]]*\]\s*\*\s*[A-Za-z_]\w*\s*\+?\s*)+);")


def matrix(text):
    rows = [[e.strip() for e in r.split(",")] for r in text.split(";")]
    if not all(re.fullmatch(NUMBER, e) for r in rows for e in r):
        return None
    return rows


def write(rows):
    return "[" + "; ".join(", ".join(r) for r in rows) + "]"


def permuted(text):
    """The description with state coordinates 0 and 1 swapped, or None when
    its system is not one state vector of two or more coordinates written
    with literal matrices."""
    text = re.sub(r"#[^\n]*", "", text)
    at = text.find("specification")
    if at < 0:
        return None
    system, spec = text[:at], text[at:]
    states = re.findall(r"([A-Za-z_]\w*)\s*\[\s*(\d+)\s*\]\s*:\s*state", system)
    if len(states) != 1 or re.search(r"\bconst\b", system) or len(re.findall(r":\s*state", system)) != 1:
        return None
    name, n = states[0][0], int(states[0][1])
    if n < 2:
        return None

    def swap_rows(rows):
        rows = list(rows)
        rows[0], rows[1] = rows[1], rows[0]
        return rows

    def swap_columns(rows):
        return [[r[1], r[0]] + r[2:] for r in rows]

    changed = False
    def equation(m):
        nonlocal changed
        lhs, terms = m.group("lhs"), m.group("terms")
        out = []
        for mt in re.finditer(r"\[([^\]]*)\]\s*\*\s*([A-Za-z_]\w*)", terms):
            rows = matrix(mt.group(1))
            if rows is None:
                raise ValueError
            if lhs == name:
                if len(rows) != n:
                    raise ValueError
                rows = swap_rows(rows)
            if mt.group(2) == name:
                if any(len(r) != n for r in rows):
                    raise ValueError
                rows = swap_columns(rows)
            out.append(write(rows) + "*" + mt.group(2))
        changed = True
        return "%s = %s;" % (lhs, " + ".join(out))
    try:
        system = EQUATION.sub(equation, system)
    except ValueError:
        return None
    if not changed:
        return None
    # The atoms' references: NAME[0] and NAME[1] swapped.
    spec = re.sub(r"(?<![A-Za-z_0-9])%s\s*\[\s*([01])\s*\]" % re.escape(name),
                  lambda m: "%s[%d]" % (name, 1 - int(m.group(1))), spec)
    if re.search(r"(?<![A-Za-z_0-9])%s\s*\[\s*[^\]0-9]" % re.escape(name), spec) or \
            re.search(r"(?<![A-Za-z_0-9])%s\s*\(" % re.escape(name), spec):
        return None  # an index written as an expression, or the whole vector read
    return system + spec


def sources():
    files = sorted(glob.glob(os.path.join(ROOT, "examples", "*.lmc")))
    files += sorted(f for f in glob.glob(os.path.join(ROOT, "tests", "e2e", "**", "*.lmc"), recursive=True)
                    if os.path.getsize(f) < 8192)
    files += sorted(glob.glob(os.path.join(ROOT, "tests", "fuzz", "corpus", "*")))
    return files


def main():
    global WORK
    linmc, replay, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    WORK = sys.argv[5] if len(sys.argv) > 5 else os.path.join(ROOT, "build", "metamorphic")
    os.makedirs(os.path.join(WORK, "findings"), exist_ok=True)
    files = sources()
    random.Random(seed).shuffle(files)
    end = time.time() + seconds
    checked = compared = skipped = 0
    findings = []
    for path in files:
        if time.time() > end:
            break
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        verdict, _ = run_linmc(linmc, text)
        if verdict is None:
            continue
        checked += 1
        cases = [(name, variant, (), variant) for name, variant in variants(text)]
        option = horizon_option(text)
        if option:
            cases.append(("horizon-option", option[0], option[1], text))
        for name, variant, args, replayed in cases:
            if time.time() > end:
                break
            got, output = run_linmc(linmc, variant, args)
            if got is None:
                skipped += 1
                continue
            compared += 1
            problem = None
            if got != verdict:
                problem = "verdict %s, the description's %s" % (got, verdict)
            elif got == "F" and not replays(replay, replayed, output):
                problem = "a counterexample of the variant fails linmc-replay"
            if problem:
                base = os.path.join(WORK, "findings", "%s-%s" % (os.path.basename(path), name))
                with open(base + ".lmc", "w") as f:
                    f.write(variant)
                findings.append("%s (%s): %s; variant in %s.lmc" % (os.path.relpath(path, ROOT), name, problem, base))
    print("descriptions with a verdict: %d, variants compared: %d, without a verdict (skipped): %d, findings: %d"
          % (checked, compared, skipped, len(findings)))
    for line in findings:
        print("finding:", line)
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
