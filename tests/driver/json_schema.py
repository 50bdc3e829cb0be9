#!/usr/bin/env python3
"""Runs linmc --json on every example and linmc-replay --json on the text runs
answered F, validates each document against docs/output.schema.json and checks
it against the text run: the same verdict and counterexamples, steps 0 .. H + 1
named as the signals list says, x(0) and the inputs as printed; a run that asks
questions counts pivots, and a second run counts the same. With --cases DIR,
also runs every end-to-end case of DIR whose arguments hold --json and
validates its document (an error's too), with the case's exit status. With
--all-runs-cases DIR, runs every case of DIR whose arguments hold --all-runs
with --json too, and linmc-replay --all-runs --json on its F: both documents
say allRuns, and so does each counterexample.

usage: json_schema.py LINMC LINMC_REPLAY SCHEMA [--cases DIR]... [--all-runs-cases DIR]... DESCRIPTION..."""
import glob
import json
import os
import subprocess
import sys

import jsonschema


def run(command, stdin=None):
    return subprocess.run(command, input=stdin, capture_output=True, text=True, check=False)


def printed_blocks(text):
    """x(0) and the inputs of each printed block, as numbers."""
    blocks, current = [], None
    for line in text.splitlines():
        if "state=   [" in line:
            current = {"state": [float(v) for v in line.split("[", 1)[1].rsplit("]", 1)[0].split()], "inputs": []}
            blocks.append(current)
        elif line.startswith("input[") and current is not None:
            current["inputs"].append([float(v) for v in line.split("=[", 1)[1].rsplit("]", 1)[0].split()])
    return blocks


def check_document(document, text, validator, where):
    validator.validate(document)
    verdict = "F" if "result: F\n" in text else "T"
    assert document["verdict"] == verdict, where
    blocks = printed_blocks(text)
    assert len(document["counterexamples"]) == len(blocks), where
    names = document["signals"]
    for block, printed in zip(document["counterexamples"], blocks):
        assert len(block["steps"]) == document["H"] + 2, where
        assert len(block["inputs"]) == document["U"] + 1, where
        for got, want in zip(block["initialState"], printed["state"]):
            assert abs(got - want) <= 5e-7, (where, got, want)
        for j, row in enumerate(printed["inputs"]):
            for k, want in enumerate(row):
                assert abs(block["inputs"][k][j] - want) <= 5e-7, (where, j, k)
        for k, step in enumerate(block["steps"]):
            assert step["step"] == k, where
            for kind in ("states", "inputs", "outputs"):
                shown = [c["name"] + ("[%d]" % c["index"] if n.endswith("]") else "")
                         for c, n in zip(step[kind], names[kind])]
                assert shown == names[kind], (where, kind, shown)
            for atom in step["atoms"]:
                if atom["margin"] is not None and abs(atom["margin"]) > 1e-3:
                    assert atom["holds"] == (atom["margin"] > 0), (where, atom)
        assert block["confirmed"], where


def check_cases(linmc, directory, source, validator):
    """Validates the documents of the --json cases of directory; their count."""
    count = 0
    for args_path in sorted(glob.glob(os.path.join(directory, "*.args"))):
        with open(args_path) as f:
            args = [line.rstrip("\n").replace("@SOURCE@", source) for line in f if line.strip()]
        if "--json" not in args:
            continue
        base = args_path[:-len(".args")]
        status = 0
        if os.path.exists(base + ".status"):
            with open(base + ".status") as f:
                status = int(f.read())
        env = {k: v for k, v in os.environ.items() if not k.startswith("LINMC_")}
        with open(base + ".lmc") as stdin:
            result = subprocess.run([linmc] + args, stdin=stdin, capture_output=True, text=True, check=False, env=env)
        document = json.loads(result.stdout)
        validator.validate(document)
        assert result.returncode == status, (base, result.returncode, status)
        if "error" in document:
            assert result.stderr, (base, "the error's message belongs on standard error too")
        count += 1
    return count


def check_all_runs_cases(linmc, replay, directory, source, validator):
    """The --all-runs cases of directory: their documents against the text runs; their count."""
    count = 0
    for args_path in sorted(glob.glob(os.path.join(directory, "*.args"))):
        with open(args_path) as f:
            args = [line.rstrip("\n").replace("@SOURCE@", source) for line in f if line.strip()]
        if "--all-runs" not in args:
            continue
        base = args_path[:-len(".args")]
        with open(base + ".lmc") as f:
            stdin = f.read()
        description = next((a for a in args if a.endswith(".lmc")), base + ".lmc")
        text = run([linmc, "--quiet"] + args, stdin).stdout
        document = json.loads(run([linmc, "--json"] + args, stdin).stdout)
        check_document(document, text, validator, base)
        assert document.get("allRuns") is True, base
        assert all(block.get("allRuns") is True for block in document["counterexamples"]), base
        count += 1
        if document["verdict"] == "F":
            replayed = json.loads(run([replay, "--all-runs", "--json", description, "-"], text).stdout)
            assert replayed["confirmed"] and replayed.get("allRuns") is True, base
            check_document(replayed, text, validator, base + " (replay)")
            count += 1
    assert count > 0, "no --all-runs case in " + directory
    return count


def main():
    linmc, replay, schema_path = sys.argv[1:4]
    with open(schema_path) as f:
        validator = jsonschema.Draft7Validator(json.load(f))
    rest = sys.argv[4:]
    source = os.path.dirname(os.path.dirname(os.path.abspath(schema_path)))
    cases = 0
    while len(rest) >= 2 and rest[0] in ("--cases", "--all-runs-cases"):
        if rest[0] == "--cases":
            cases += check_cases(linmc, rest[1], source, validator)
        else:
            cases += check_all_runs_cases(linmc, replay, rest[1], source, validator)
        rest = rest[2:]
    falsified = 0
    for description in rest:
        text = run([linmc, "--quiet", description]).stdout
        document = json.loads(run([linmc, "--json", description]).stdout)
        assert document["program"] == "linmc"
        check_document(document, text, validator, description)
        statistics = document["statistics"]
        if statistics["questions"] > 0:
            assert statistics["pivots"] > 0, (description, statistics)
        # An answer kept for want of an exact proof is said after a T.
        if document["verdict"] == "T" and statistics.get("unconfirmedRefutations", 0) > 0:
            assert any("could not be confirmed in exact arithmetic" in w for w in document["warnings"]), (
                description, statistics)
        again = json.loads(run([linmc, "--json", description]).stdout)["statistics"]
        assert again["pivots"] == statistics["pivots"], (description, statistics, again)
        if document["verdict"] == "F":
            falsified += 1
            replayed = json.loads(run([replay, "--json", description, "-"], text).stdout)
            assert replayed["program"] == "linmc-replay" and replayed["confirmed"]
            check_document(replayed, text, validator, description + " (replay)")
    assert falsified > 0, "no description was answered F"
    print("%d documents valid" % (len(rest) + falsified + cases))


if __name__ == "__main__":
    main()
