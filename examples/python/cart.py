"""A cart on a rail, built with python-control, checked with linmc, plotted.

The cart (unit mass, position p and velocity v) is pushed by a force u of at
most 1 N. Sampled every 0.1 s with a zero-order hold, it is the system of
examples/double_integrator.lmc. Claim: from rest at the origin, the cart
stays within 0.2 m for 10 steps. Expected verdict: F (it can reach 0.25 m
and still come to rest by step 10); the first counterexample is plotted to
cart.png.

    pip install . matplotlib control     # at the repository root
    python examples/python/cart.py
"""

import sys

import control
import matplotlib

matplotlib.use("Agg")

import linmc  # noqa: E402

plant = control.ss([[0, 1], [0, 0]], [[0], [1]], [[1, 0]], [[0]])  # p' = v, v' = u, y = p
cart = linmc.System.from_statespace(control.sample_system(plant, 0.1), states=["p", "v"], inputs="u",
                                    outputs="y")
cart.atom("rest", "p(0) = 0").atom("still", "v(0) = 0")
cart.atom("push_min", "u(k) >= -1").atom("push_max", "u(k) <= 1")
cart.atom("near", "y(k) <= 0.2")

result = cart.check("(rest /\\ still /\\ [] (push_min /\\ push_max)) -> [] near", horizon=10, input_horizon=10)
print(f"verdict: {result.verdict} ({len(result.counterexamples)} counterexamples)")
if result.counterexamples:
    run = result.counterexamples[0]
    print("farthest position:", run.outputs["y"].max(), "m")
    out = sys.argv[1] if len(sys.argv) > 1 else "cart.png"
    result.plot().savefig(out, dpi=100)
    print("plot:", out)
