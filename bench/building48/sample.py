#!/usr/bin/env python3
"""Writes the description of the 48-state building benchmark sampled at dt
by zero-order hold: [[Ad, Bd], [0, I]] = expm([[A, B], [0, 0]] * dt).

usage: sample.py A.txt B.txt H BOUND [DT] > building.lmc
(numpy and scipy; the matrices one row a line.)"""
import sys

import numpy as np
from scipy.linalg import expm


def main():
    a_path, b_path, horizon, bound = sys.argv[1:5]
    dt = float(sys.argv[5]) if len(sys.argv) > 5 else 0.01
    A = np.loadtxt(a_path)
    B = np.loadtxt(b_path).reshape(-1, 1)
    n, m = A.shape[0], B.shape[1]
    M = np.zeros((n + m, n + m))
    M[:n, :n], M[:n, n:] = A, B
    E = expm(M * dt)
    Ad, Bd = E[:n, :n], E[:n, n:]

    def matrix(X):
        return "[" + "; ".join(", ".join("%.17g" % v for v in row) for row in X) + "]"

    out = sys.stdout.write
    out("# The building benchmark (48 states, one input u in [0.8, 1]) sampled at\n")
    out("# %g s by zero-order hold (bench/building48/sample.py). Initial box:\n" % dt)
    out("# x1 .. x10 in [2e-4, 2.5e-4], x25 in [-1e-4, 1e-4], the rest 0.\n")
    out("# Claim: x25 <= %s at every step 0 .. %s.\n" % (bound, horizon))
    out("system:\n")
    out("  const A = %s;\n" % matrix(Ad))
    out("  const B = %s;\n" % matrix(Bd))
    out("  var x[%d] : state, u : input;\n" % n)
    out("  x = A*x + B*u;\n")
    out("specification:\n")
    out("  input horizon : %s;\n  output horizon : %s;\n" % (horizon, horizon))
    names = []
    for i in range(n):
        if i < 10:
            out("  lo%d(k) : x[%d](0) >= 2e-4;\n  hi%d(k) : x[%d](0) <= 2.5e-4;\n" % (i + 1, i, i + 1, i))
            names += ["lo%d" % (i + 1), "hi%d" % (i + 1)]
        elif i == 24:
            out("  lo25(k) : x[24](0) >= -1e-4;\n  hi25(k) : x[24](0) <= 1e-4;\n")
            names += ["lo25", "hi25"]
        else:
            out("  zero%d(k) : x[%d](0) = 0;\n" % (i + 1, i))
            names.append("zero%d" % (i + 1))
    out("  ulo(k) : u(k) >= 0.8;\n  uhi(k) : u(k) <= 1;\n")
    out("  safe(k) : x[24](k) <= %s;\n" % bound)
    out("  (%s /\\ [] (ulo /\\ uhi)) -> [] safe;\n" % " /\\ ".join(names))


main()
