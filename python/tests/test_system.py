"""linmc.System: descriptions from arrays, python-control input, exact round trip, plots."""

import io
import pathlib
import re

import numpy as np
import pytest

import linmc

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The cart of examples/double_integrator.lmc: position and velocity, force u, 0.1 s steps.
A = [[1, 0.1], [0, 1]]
B = [[0.005], [0.1]]
C = [[1, 0]]
CLAIM = "(rest /\\ still /\\ [] (lo /\\ hi)) -> [] safe"


def cart(bound, **names):
    s = linmc.System(A, B, C, dt=0.1, **names)
    x = names.get("states", "x")
    p, v = (f"{x}[0]", f"{x}[1]") if isinstance(x, str) else x
    u = names.get("inputs", "u")
    u = u if isinstance(u, str) else u[0]
    y = names.get("outputs", "y")
    y = y if isinstance(y, str) else y[0]
    s.atom("rest", f"{p}(0) = 0").atom("still", f"{v}(0) = 0")
    s.atom("lo", f"{u}(k) >= -1").atom("hi", f"{u}(k) <= 1").atom("safe", f"{y}(k) <= {bound}")
    return s


def test_a_system_checks_as_its_description():
    s = cart(0.2)
    text = s.to_description(CLAIM, horizon=10, input_horizon=10)
    by_system = s.check(CLAIM, horizon=10, input_horizon=10)
    assert by_system.verdict == "F"
    assert by_system.to_dict()["counterexamples"] == linmc.check(text).to_dict()["counterexamples"]
    # Stopped by step 10, the cart gets no farther than 0.25 m.
    assert cart(0.25).check(CLAIM, horizon=10, input_horizon=10).verdict == "T"
    y = by_system.counterexamples[0].outputs["y"]
    assert y.shape == (12, 1) and y.max() > 0.2


def test_signals_named_one_by_one_make_the_same_system():
    scalars = cart(0.2, states=["p", "v"], inputs=["f"], outputs=["pos"])
    text = scalars.to_description(CLAIM)
    assert "var p : state, v : state, f : input, pos : output;" in text
    assert "p = [1.0]*p + [0.1]*v + [0.005]*f;" in text and "v = [1.0]*v + [0.1]*f;" in text
    result = scalars.check(CLAIM, horizon=10, input_horizon=10)
    assert result.verdict == "F"
    for cx in result.counterexamples:
        assert cx.confirmed and cx.states["p"].shape == (12, 1) and cx.outputs["pos"].max() > 0.2
        assert cx.input_sequence.shape == (11, 1)
    assert scalars.atom("safe", "pos(k) <= 0.25").check(CLAIM, horizon=10, input_horizon=10).verdict == "T"


@pytest.mark.parametrize("kwargs, message", [
    (dict(A=[[1, 2]]), "square"),
    (dict(A=np.eye(2), B=[[1], [2], [3]]), "B is 3 x 1"),
    (dict(A=np.eye(2), C=[[1, 2, 3]]), "C is 1 x 3"),
    (dict(A=np.eye(2), D=[[1]]), "D without C"),
    (dict(A=[[np.inf]]), "not finite"),
    (dict(A=np.eye(2), states="U"), "cannot name"),
    (dict(A=np.eye(2), states=["a"]), "1 state names for 2"),
    (dict(A=np.eye(1), B=[[1]], inputs="x"), "given twice"),
])
def test_systems_the_language_cannot_take_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        linmc.System(**kwargs)


AWKWARD = [1 / 3, -2 / 3, 0.1, 1e-5, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e22,
           -123456.789e-10, 0.30000000000000004, 2 ** 53 + 1.0, 9007199254740993.0, 7.0, -0.0]


def test_to_description_writes_every_value_back_exactly():
    D = np.array(AWKWARD).reshape(-1, 1)
    s = linmc.System([[0.5]], [[0.0]], np.zeros((len(AWKWARD), 1)), D)
    text = s.to_description("T")
    literal = re.search(r"D = \[(.*?)\];", text, re.S).group(1)
    numbers = [-float(t[1:]) if t.startswith("-") else float(t) for t in re.split(r"[;,]\s*", literal)]
    assert [np.float64(v).tobytes() for v in numbers] == [np.float64(v).tobytes() for v in AWKWARD]
    # The checker reads the same doubles: with x at rest in 0 and u(0) = 1, y(0) is D exactly.
    s.atom("one", "u(0) = 1")
    result = s.check("!one", horizon=0)
    y = result.counterexamples[0].outputs["y"][0]
    finite = np.array(AWKWARD) != 0  # -0.0 + 0 is +0.0 in y = C x + D u
    assert np.array_equal(y[finite], np.array(AWKWARD)[finite])


def test_values_that_are_not_finite_are_refused():
    s = linmc.System([[1.0]])
    s.A[0, 0] = np.nan
    with pytest.raises(ValueError, match="finite"):
        s.to_description("T")


def test_python_control_statespace():
    control = pytest.importorskip("control")
    continuous = control.ss([[0, 1], [0, 0]], [[0], [1]], [[1, 0]], [[0]])
    with pytest.raises(ValueError, match="sample_system"):
        linmc.System.from_statespace(continuous)
    sampled = control.sample_system(continuous, 0.1)
    s = linmc.System.from_statespace(sampled)
    assert s.dt == 0.1
    assert np.array_equal(s.A, np.asarray(sampled.A)) and np.array_equal(s.B, np.asarray(sampled.B))
    for name, relation in cart(0.2).atoms.items():
        s.atom(name, relation)
    by_control = s.check(CLAIM, horizon=10, input_horizon=10)
    by_arrays = linmc.System(sampled.A, sampled.B, sampled.C, sampled.D)
    by_arrays.atoms = dict(s.atoms)
    assert by_control.to_dict()["counterexamples"] == \
        by_arrays.check(CLAIM, horizon=10, input_horizon=10).to_dict()["counterexamples"]
    assert by_control.verdict == "F" and by_control.dt == 0.1


def test_plot_draws_signals_thresholds_and_the_broken_steps():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    result = cart(0.2).check(CLAIM, horizon=10, input_horizon=10)
    figure = result.plot()
    axes = figure.get_axes()
    assert [a.get_ylabel() for a in axes] == ["x (state)", "y (output)", "u (input)"]
    assert axes[-1].get_xlabel() == "time [s]"
    dashed = [line.get_ydata()[0] for line in axes[1].get_lines() if line.get_linestyle() == "--"]
    assert dashed == [pytest.approx(0.2)]
    assert sorted(line.get_ydata()[0] for line in axes[2].get_lines() if line.get_linestyle() == "--") == \
        [pytest.approx(-1), pytest.approx(1)]
    broken = ~result.counterexamples[0].atoms["safe"].holds
    assert len(axes[1].patches) == broken.sum() > 0
    figure.savefig(io.BytesIO(), format="png")
    steps = result.plot(signals=["y"], dt=None)
    assert len(steps.get_axes()) == 1
    with pytest.raises(ValueError, match="no counterexample"):
        cart(0.25).check(CLAIM, horizon=10, input_horizon=10).plot()


def test_the_example_script_prints_the_verdict_and_writes_the_plot(tmp_path):
    pytest.importorskip("control")
    pytest.importorskip("matplotlib")
    import subprocess
    import sys
    out = tmp_path / "cart.png"
    run = subprocess.run([sys.executable, str(ROOT / "examples" / "python" / "cart.py"), str(out)],
                         capture_output=True, text=True, check=True)
    assert run.stdout.startswith("verdict: F")
    assert out.read_bytes()[:4] == b"\x89PNG"
