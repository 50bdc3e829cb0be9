#!/usr/bin/env bash
# Fuzzes with libFuzzer for SECONDS seconds in all (default 120): the first
# half the input language and the check, on the checked-in corpus seeded from
# examples/ and the end-to-end cases; the second half the replay, on
# descriptions joined to their runs' outputs. New inputs go to scratch
# corpora; findings (crash-*, timeout-*, oom-*) to build-fuzz/findings.
#   scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
jobs="${2:-$(nproc)}"
command -v clang++ >/dev/null || { echo "fuzzing needs clang++" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLINMC_FUZZ=ON -DLINMC_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_description fuzz_replay >/dev/null
scratch=build-fuzz/corpus
replays=build-fuzz/replay-corpus
mkdir -p "$scratch" "$replays" build-fuzz/findings
cp tests/fuzz/corpus/* examples/*.lmc "$scratch"/ 2>/dev/null || true
find tests/e2e -name '*.lmc' -size -8k -exec cp {} "$scratch"/ \;
# A replay input: the description, a line "%%output%%", the output of its run.
for out in tests/e2e/examples/*.stdout; do
  name=$(basename "$out" .stdout)
  [ -f "examples/$name.lmc" ] && { cat "examples/$name.lmc"; printf '\n%%%%output%%%%\n'; cat "$out"; } > "$replays/$name"
done
for out in $(find tests/e2e -name '*.stdout' -size -8k); do
  description="${out%.stdout}.lmc"
  [ -f "$description" ] && grep -q "state=" "$out" &&
    { cat "$description"; printf '\n%%%%output%%%%\n'; cat "$out"; } > "$replays/e2e-$(echo "$out" | tr / -)"
done
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
half=$(( (seconds + 1) / 2 ))
options=(-fork="$jobs" -max_total_time="$half" -timeout=60 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/findings/
         -print_final_stats=1)
build-fuzz/tests/fuzz/fuzz_description "$scratch" "${options[@]}" -max_len=4096
build-fuzz/tests/fuzz/fuzz_replay "$replays" "${options[@]}" -max_len=16384
if ls build-fuzz/findings/timeout-* build-fuzz/findings/oom-* >/dev/null 2>&1; then
  echo "fuzzing found slow or memory-hungry inputs (see build-fuzz/findings):" >&2
  ls build-fuzz/findings/timeout-* build-fuzz/findings/oom-* 2>/dev/null >&2
fi
if ls build-fuzz/findings/crash-* build-fuzz/findings/leak-* build-fuzz/findings/deadly-* >/dev/null 2>&1; then
  echo "fuzzing found inputs that crash: build-fuzz/findings" >&2
  exit 1
fi
