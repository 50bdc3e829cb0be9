#!/usr/bin/env bash
# Fuzzes the input language and the check with libFuzzer for SECONDS seconds
# (default 120) on the checked-in corpus, seeded from examples/ and the
# end-to-end cases. New inputs go to a scratch corpus; findings (crash-*,
# timeout-*, oom-*) to build-fuzz/findings.
#   scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
jobs="${2:-$(nproc)}"
command -v clang++ >/dev/null || { echo "fuzzing needs clang++" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLINMC_FUZZ=ON -DLINMC_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_description >/dev/null
scratch=build-fuzz/corpus
mkdir -p "$scratch" build-fuzz/findings
cp tests/fuzz/corpus/* examples/*.lmc "$scratch"/ 2>/dev/null || true
find tests/e2e -name '*.lmc' -size -8k -exec cp {} "$scratch"/ \;
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build-fuzz/tests/fuzz/fuzz_description "$scratch" -fork="$jobs" -max_total_time="$seconds" -timeout=60 \
  -rss_limit_mb=4096 -max_len=4096 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1
if ls build-fuzz/findings/timeout-* build-fuzz/findings/oom-* >/dev/null 2>&1; then
  echo "fuzzing found slow or memory-hungry inputs (see build-fuzz/findings):" >&2
  ls build-fuzz/findings/timeout-* build-fuzz/findings/oom-* 2>/dev/null >&2
fi
if ls build-fuzz/findings/crash-* build-fuzz/findings/leak-* build-fuzz/findings/deadly-* >/dev/null 2>&1; then
  echo "fuzzing found inputs that crash: build-fuzz/findings" >&2
  exit 1
fi
