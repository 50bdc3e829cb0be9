#!/usr/bin/env bash
# Larger differential runs of linmc against the SMT encoding of its verdicts.
#   scripts/differential.sh [CASES] [SEED]            random descriptions (defaults: 3000 cases, seed 2)
#   scripts/differential.sh plants [CASES] [SEED...]  the long-horizon plants (defaults: 300 cases, seeds 1 2 3 4)
# LINMC_BUILD_DIR (build by default) is the build folder it uses, so that a long run can go on while
# another folder is rebuilt.
# The plants run in 8 shards in parallel per seed (tests Shards/SmtPlants.*, registered disabled while
# main gets some of them wrong); their logs go to build/differential-plants/, and the disagreements
# are added up per seed and in all. Exit status 1 when any case failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${LINMC_BUILD_DIR:-build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target linmc linmc_smt >/dev/null
if [[ "${1:-}" != plants ]]; then
  LINMC_DIFFERENTIAL_CASES="${1:-3000}" LINMC_DIFFERENTIAL_SEED="${2:-2}" "$build"/tests/linmc_smt \
    --gtest_filter='SmtDifferential.*'
  exit
fi
cases="${2:-300}"
shift $(( $# >= 2 ? 2 : 1 ))
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=(1 2 3 4)
logs="$build"/differential-plants
mkdir -p "$logs"
for seed in "${seeds[@]}"; do
  for shard in 0 1 2 3 4 5 6 7; do
    LINMC_DIFFERENTIAL_PLANT_CASES="$cases" LINMC_DIFFERENTIAL_SEED="$seed" "$build"/tests/linmc_smt \
      --gtest_also_run_disabled_tests --gtest_filter="Shards/SmtPlants.*/$shard" \
      >"$logs/seed-$seed-shard-$shard.log" 2>&1 &
  done
  wait
done
# Adds up the name=value pairs of the summary lines, per seed and in all.
grep -h '^plant cases:' "$logs"/seed-*-shard-*.log | awk '
  { for (i = 3; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "seed") seed = kv[2]; else if (kv[1] != "shard") {
      sum[seed, kv[1]] += kv[2]; total[kv[1]] += kv[2]; if (!(kv[1] in seen)) { seen[kv[1]] = 1; order[++n] = kv[1] } } }
    seeds[seed] = 1 }
  END {
    for (s in seeds) { line = "seed " s ":"; for (i = 1; i <= n; ++i) line = line " " order[i] "=" sum[s, order[i]]; print line }
    line = "all seeds:"; for (i = 1; i <= n; ++i) line = line " " order[i] "=" total[order[i]]; print line
    exit total["failing-cases"] > 0 }'
