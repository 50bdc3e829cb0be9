#!/usr/bin/env python3
"""A long check stopped: by SIGINT or SIGTERM one second in, by --time-limit 1
and by --memory-limit 1, as text and as JSON. Each run must end with the
answer unknown and its reason ("result: unknown (REASON)" last on standard
output, or a document valid against the schema with "verdict": "unknown"),
the statistics so far ("stopped: ..." on standard error, "statistics" in the
document) and the exit status (20 under --exit-code, else 0). A second
signal ends the run at once; a reader that goes away (linmc ... | head -1)
ends it quietly with status 2. The bounds only keep a broken stop from
hanging the suite: the check itself runs for many seconds more.

usage: stopping.py LINMC SCHEMA LONG_DESCRIPTION"""
import json
import os
import re
import signal
import subprocess
import sys
import time

import jsonschema

BOUND = 60  # seconds a stopped run may take to end, however loaded the machine
STATISTICS = re.compile(r"^stopped: depth -?\d+ of 600, \d+ paths pending, \d+ questions answered "
                        r"\(\d+% feasible\), \d+\.\d s$", re.M)


def start(linmc, description, args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LINMC_")}
    return subprocess.Popen([linmc] + args + [description], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)


def check_answer(case, out, err, status, reason, json_output, exit_code, validator):
    assert status == (20 if exit_code else 0), (case, status, err)
    assert STATISTICS.search(err), (case, err)
    assert re.search(r"^duration: \d+\.\d{6} sec$", err, re.M), (case, err)
    if json_output:
        document = json.loads(out)
        validator.validate(document)
        assert document["verdict"] == "unknown" and document["reason"] == reason, (case, document.get("verdict"))
        assert document["counterexamples"] == [], case
        assert document["statistics"]["questions"] >= 0, case
    else:
        assert out.endswith("result: unknown (%s)\n" % reason), (case, out[-200:])
        assert "result: T" not in out and "result: F" not in out, case


def main():
    linmc, schema_path, description = sys.argv[1:4]
    with open(schema_path) as f:
        validator = jsonschema.Draft7Validator(json.load(f))
    # case, extra arguments, signal sent after a second (None: the limit stops it), reason
    cases = [
        ("SIGINT, text", [], signal.SIGINT, "interrupted"),
        ("SIGTERM, JSON, --exit-code", ["--json", "--exit-code"], signal.SIGTERM, "interrupted"),
        ("SIGINT, --quiet, --exit-code", ["--quiet", "--exit-code"], signal.SIGINT, "interrupted"),
        ("--time-limit 1, text, --exit-code", ["--time-limit", "1", "--exit-code"], None, "time limit"),
        ("--time-limit 1, JSON", ["--time-limit", "1", "--json"], None, "time limit"),
        ("--memory-limit 1, JSON, --exit-code", ["--memory-limit", "1", "--json", "--exit-code"], None, "memory limit"),
    ]
    for case, args, sig, reason in cases:
        run = start(linmc, description, args)
        if sig is not None:
            time.sleep(1)
            assert run.poll() is None, (case, "the check ended before the signal")
            run.send_signal(sig)
        out, err = run.communicate(timeout=BOUND)
        check_answer(case, out, err, run.returncode, reason, "--json" in args, "--exit-code" in args, validator)

    # A second signal while the first is being answered ends the run at once
    # (by the signal), or the answer to the first came already.
    run = start(linmc, description, [])
    time.sleep(1)
    run.send_signal(signal.SIGINT)
    time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=BOUND)
    assert run.returncode == -signal.SIGINT or (run.returncode == 0 and out.endswith("result: unknown (interrupted)\n")), \
        ("second signal", run.returncode, err)

    # The reader goes after the first line: the run ends, quietly.
    for args in ([], ["--json"]):
        run = start(linmc, description, args)
        if not args:
            run.stdout.readline()
        else:
            time.sleep(1)
        run.stdout.close()
        run.wait(timeout=BOUND)
        err = run.stderr.read()
        assert run.returncode == 2, ("reader gone", args, run.returncode, err)
        assert "Error" not in err, ("reader gone", args, err)
    print("%d stopped runs as expected" % (len(cases) + 3))


if __name__ == "__main__":
    main()
