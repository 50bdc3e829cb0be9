"""The Python package's overhead: a 40-step check built with linmc.System and
run in-process (description text from the arrays, the check, the JSON
document to numpy arrays) against the same description checked by the
command line (process start-up, parse, check, JSON written). Medians of
interleaved runs; prints a Markdown table and `ratio python-overhead VALUE`.

    python bench/python_overhead.py LINMC-BINARY [RUNS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import linmc

H = 40


def cart() -> linmc.System:
    # The double integrator of examples/double_integrator.lmc, kept within
    # 0.5 m: answered F with counterexamples at H = 40.
    s = linmc.System([[1, 0.1], [0, 1]], [[0.005], [0.1]], [[1, 0]], dt=0.1)
    s.atom("rest", "x[0](0) = 0").atom("still", "x[1](0) = 0")
    s.atom("lo", "u(k) >= -1").atom("hi", "u(k) <= 1").atom("near", "y(k) <= 0.5")
    return s


CLAIM = "(rest /\\ still /\\ [] (lo /\\ hi)) -> [] near"


def main() -> None:
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    text = cart().to_description(CLAIM, horizon=H, input_horizon=H)
    with tempfile.NamedTemporaryFile("w", suffix=".lmc", delete=False) as f:
        f.write(text)
    env = {k: v for k, v in os.environ.items() if not k.startswith("LINMC_")}
    inside, outside = [], []
    verdicts = set()
    try:
        linmc.check(text)  # the first check sets up the device's threads and memory
        for _ in range(runs):
            start = time.perf_counter()
            result = cart().check(CLAIM, horizon=H, input_horizon=H)
            _ = [cx.outputs["y"] for cx in result.counterexamples]
            inside.append(time.perf_counter() - start)
            verdicts.add(result.verdict)
            start = time.perf_counter()
            run = subprocess.run([binary, "--json", f.name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=env, check=True)
            outside.append(time.perf_counter() - start)
            verdicts.add('"verdict": "F"' in run.stdout.decode() and "F" or "T")
    finally:
        os.unlink(f.name)
    py, cli = statistics.median(inside), statistics.median(outside)
    print(f"## Python package overhead (double integrator, H = U = {H}, verdict {'/'.join(sorted(verdicts))})")
    print()
    print("| | median s |")
    print("|---|---|")
    print(f"| linmc.System.check (in-process) | {py:.4f} |")
    print(f"| linmc --json (command line) | {cli:.4f} |")
    print()
    print(f"ratio python-overhead {py / cli:.2f}")


if __name__ == "__main__":
    main()
