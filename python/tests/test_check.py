"""linmc.check against the command line: verdicts, counterexamples to the bit, errors."""

import json
import os
import pathlib
import re
import signal
import subprocess
import threading
import warnings

import numpy as np
import pytest

import linmc

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.lmc"))


def binary():
    path = os.environ.get("LINMC_BINARY") or str(ROOT / "build" / "linmc")
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def cli_json(path, *options):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LINMC_")}
    out = subprocess.run([binary(), "--json", *options, str(path)], capture_output=True, text=True, env=env,
                         check=True)
    return json.loads(out.stdout)


def comparable(document):
    d = dict(document)
    d["statistics"] = sorted(d["statistics"])  # figures of the search; the names must agree
    return d


def expected_verdict(path):
    m = re.search(r"Expected verdict: ([TF])", path.read_text())
    assert m, f"{path.name} states no expected verdict"
    return m.group(1)


@pytest.mark.parametrize("path", EXAMPLES, ids=[p.stem for p in EXAMPLES])
def test_examples_as_the_command_line_checks_them(path):
    result = linmc.check(path)
    assert result.verdict == expected_verdict(path)
    assert result.holds == (result.verdict == "T")
    assert bool(result.counterexamples) == (result.verdict == "F")
    if binary() is None:
        pytest.skip("no build/linmc to compare with (set LINMC_BINARY)")
    # The same document, every value to the last bit (json reads doubles exactly).
    assert comparable(result.to_dict()) == comparable(cli_json(path))


def test_all_runs_reads_every_run_on_its_finite_word():
    # The gust example: T for the runs that rest, F over every run of H + 1 steps.
    path = ROOT / "examples" / "quadrotor_gust.lmc"
    assert linmc.check(path).verdict == "T"
    result = linmc.check(path, all_runs=True)
    assert result.verdict == "F" and result.counterexamples
    assert result.to_dict().get("allRuns") is True
    # The next check reads the resting runs again.
    assert linmc.check(path).verdict == "T"
    if binary() is None:
        pytest.skip("no build/linmc to compare with (set LINMC_BINARY)")
    assert comparable(result.to_dict()) == comparable(cli_json(path, "--all-runs"))


def test_arrays_hold_the_documents_values():
    result = linmc.check(ROOT / "examples" / "platoon_spacing.lmc")
    document = result.to_dict()
    assert result.counterexamples
    for cx, block in zip(result.counterexamples, document["counterexamples"], strict=True):
        steps = block["steps"]
        assert len(steps) == result.H + 2
        for kind, table in (("states", cx.states), ("inputs", cx.inputs), ("outputs", cx.outputs)):
            for k, step in enumerate(steps):
                for c in step[kind]:
                    assert table[c["name"]][k, c["index"]] == c["value"]
            for name, values in table.items():
                assert values.shape[0] == result.H + 2
        for a, name in enumerate(cx.atoms):
            assert list(cx.atoms[name].holds) == [s["atoms"][a]["holds"] for s in steps]
            assert list(cx.atoms[name].margin) == [s["atoms"][a]["margin"] for s in steps]
        assert list(cx.initial_state) == block["initialState"]
        assert cx.input_sequence.shape == (result.U + 1, len(document["signals"]["inputs"]))
        assert cx.rests and cx.violates and cx.confirmed
    assert result.statistics["questions"] > 0


def test_text_path_and_pathlike_give_the_same_check(tmp_path):
    path = ROOT / "examples" / "mass_spring_release.lmc"
    by_path = comparable(linmc.check(path).to_dict())
    assert comparable(linmc.check(str(path)).to_dict()) == by_path
    assert comparable(linmc.check(path.read_text()).to_dict()) == by_path
    named = tmp_path / "system specification.lmc"  # a name with the section words
    named.write_text(path.read_text())
    assert comparable(linmc.check(str(named)).to_dict()) == by_path


def test_horizons_given_as_arguments_replace_the_descriptions():
    path = ROOT / "examples" / "double_integrator.lmc"
    text = path.read_text()
    edited = text.replace("input horizon : 10;", "input horizon : 30;").replace(
        "output horizon : 10;", "output horizon : 30;")
    assert edited != text
    by_arguments = linmc.check(path, horizon=30, input_horizon=30)
    assert (by_arguments.H, by_arguments.U) == (30, 30)
    assert by_arguments.verdict == "F"  # 3 s at full force carries the cart beyond 1 m
    assert comparable(by_arguments.to_dict()) == comparable(linmc.check(edited).to_dict())
    assert linmc.check(path, horizon=12).U == 10


ERRORS = "system:\nvar x: state;\nx = x;\nspecification:\noutput horizon: 2;\n{atom}\np;\n"


@pytest.mark.parametrize("atom, line, message", [
    ("p(k): z(k) <= 1;", 6, "unknown variable z."),
    ("p(k): x <= 1;", 6, "unknown variable x."),
    ("p(k): x(k) <= ;", 6, "syntax error"),
])
def test_description_errors_name_line_and_statement(atom, line, message):
    with pytest.raises(linmc.DescriptionError) as caught:
        linmc.check(ERRORS.format(atom=atom))
    e = caught.value
    assert e.line == line
    assert e.statement == atom
    assert e.message.startswith(message)


def test_a_hint_comes_with_the_message():
    with pytest.raises(linmc.DescriptionError, match=r"write it with its time argument, as x\(k\)"):
        linmc.check(ERRORS.format(atom="p(k): x <= 1;"))


def test_resource_limits_have_their_own_exception():
    with pytest.raises(linmc.ResourceLimitError, match="too large"):
        linmc.check(ERRORS.format(atom="p(k): x(k) <= 1;").replace("output horizon: 2", "output horizon: 200000"))
    with pytest.raises(linmc.ResourceLimitError):
        linmc.check(ROOT / "examples" / "mass_spring.lmc", horizon=10 ** 6)
    assert not issubclass(linmc.ResourceLimitError, linmc.DescriptionError)


def test_checks_after_errors_start_from_an_empty_model():
    for atom in ("p(k): z(k) <= 1;", "p(k): x(k) <= ;"):
        with pytest.raises(linmc.DescriptionError):
            linmc.check(ERRORS.format(atom=atom))
        assert linmc.check(ROOT / "examples" / "mass_spring_release.lmc").verdict == "F"


def test_numbers_with_exponents_in_a_description():
    # x stays where it starts; p bounds it by 25 written with an exponent.
    text = ERRORS.format(atom="s(k): x(0) = {start};\np(k): x(k) <= 2.5E+1;").replace("p;", "s -> [] p;")
    assert linmc.check(text.format(start="1e2")).verdict == "F"
    assert linmc.check(text.format(start="250e-1")).verdict == "T"
    assert linmc.check(text.format(start="25.01")).verdict == "F"


@pytest.mark.parametrize("formula, verdict, kind, text", [
    ("(a /\\ b) -> [] p", "T", "vacuous", "vacuously"),
    ("a -> p U b", "F", "precedence", "reads as '\\(a -> b\\) U c'"),
])
def test_warnings_are_typed_and_issued(formula, verdict, kind, text):
    description = ERRORS.format(atom="a(k): x(0) >= 1;\nb(k): x(0) <= 0;\np(k): x(k) <= 5;").replace("p;", formula + ";")
    with pytest.warns(linmc.LinmcWarning, match=text):
        result = linmc.check(description)
    assert result.verdict == verdict
    assert [w.kind for w in result.warnings] == [kind]
    assert result.to_dict()["warnings"] == [w.message for w in result.warnings]


def test_checks_from_several_threads_take_turns():
    paths = EXAMPLES[:6] * 2
    verdicts = [None] * len(paths)

    def run(i):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            verdicts[i] = linmc.check(paths[i]).verdict

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert verdicts == [expected_verdict(p) for p in paths]


def test_progress_callback_and_its_exception_stop_the_check():
    calls = []

    class Stop(Exception):
        pass

    def stop(progress):
        calls.append(progress)
        raise Stop

    # A check of minutes (H = 1000): the callback's exception ends it at its next answer.
    long_check = dict(description=ROOT / "examples" / "thermostat_comfort.lmc", horizon=1000, input_horizon=1000)
    with pytest.raises(Stop):
        linmc.check(**long_check, progress=stop)
    assert len(calls) == 1
    assert set(calls[0]) == {"depth", "horizon", "pending", "questions", "feasible", "seconds"}
    assert calls[0]["horizon"] == 1000 and calls[0]["questions"] > 0
    assert linmc.check(ROOT / "examples" / "mass_spring_release.lmc").verdict == "F"

    def again(_):
        linmc.check(ROOT / "examples" / "mass_spring.lmc")

    with pytest.raises(RuntimeError, match="progress callback"):
        linmc.check(**long_check, progress=again)


def test_ctrl_c_stops_a_check():
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        linmc.check(ROOT / "examples" / "thermostat_comfort.lmc", horizon=1000, input_horizon=1000)
    timer.join()
    assert linmc.check(ROOT / "examples" / "mass_spring_release.lmc").verdict == "F"


def test_max_counterexamples():
    result = linmc.check(ROOT / "examples" / "platoon_spacing.lmc", max_counterexamples=1)
    assert result.verdict == "F" and len(result.counterexamples) == 1
