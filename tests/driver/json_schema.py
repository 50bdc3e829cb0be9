#!/usr/bin/env python3
"""Runs linmc --json on every example and linmc-replay --json on the text runs
answered F, validates each document against docs/output.schema.json and checks
it against the text run: the same verdict and counterexamples, steps 0 .. H + 1
named as the signals list says, x(0) and the inputs as printed; a run that asks
questions counts pivots, and a second run counts the same.

usage: json_schema.py LINMC LINMC_REPLAY SCHEMA DESCRIPTION..."""
import json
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


def main():
    linmc, replay, schema_path = sys.argv[1:4]
    with open(schema_path) as f:
        validator = jsonschema.Draft7Validator(json.load(f))
    falsified = 0
    for description in sys.argv[4:]:
        text = run([linmc, "--quiet", description]).stdout
        document = json.loads(run([linmc, "--json", description]).stdout)
        assert document["program"] == "linmc"
        check_document(document, text, validator, description)
        statistics = document["statistics"]
        if statistics["questions"] > 0:
            assert statistics["pivots"] > 0, (description, statistics)
        again = json.loads(run([linmc, "--json", description]).stdout)["statistics"]
        assert again["pivots"] == statistics["pivots"], (description, statistics, again)
        if document["verdict"] == "F":
            falsified += 1
            replayed = json.loads(run([replay, "--json", description, "-"], text).stdout)
            assert replayed["program"] == "linmc-replay" and replayed["confirmed"]
            check_document(replayed, text, validator, description + " (replay)")
    assert falsified > 0, "no description was answered F"
    print("%d documents valid" % (len(sys.argv[4:]) + falsified))


if __name__ == "__main__":
    main()
