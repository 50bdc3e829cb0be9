#!/usr/bin/env bash
# A larger differential run of linmc against the SMT encoding of its verdicts.
#   scripts/differential.sh [CASES] [SEED]      (defaults: 3000 cases, seed 2)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target linmc linmc_smt >/dev/null
LINMC_DIFFERENTIAL_CASES="${1:-3000}" LINMC_DIFFERENTIAL_SEED="${2:-2}" build/tests/linmc_smt
