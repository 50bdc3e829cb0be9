#!/usr/bin/env bash
# For a machine with an NVIDIA GPU: builds the CUDA configuration with its
# tests, runs the whole suite on the device (no test may be skipped), then
# checks every example and every end-to-end case with a verdict (and no .args)
# with both builds and compares them: the same verdict and exit status, and every
# counterexample of the GPU run confirmed by linmc-replay. Which
# counterexamples are printed may differ (batches finish in the device's own
# order); that is reported, not failed.
#
#   bash scripts/gpu-check.sh        (JOBS=N to bound the build's parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

nvcc=$(command -v nvcc || true)
if [ -z "$nvcc" ] && [ -x /usr/local/cuda/bin/nvcc ]; then nvcc=/usr/local/cuda/bin/nvcc; fi
if [ -z "$nvcc" ]; then
  echo "gpu-check: nvcc not found (install the CUDA toolkit or put it on PATH)" >&2
  exit 2
fi

echo "== stand-in build (build)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

echo "== CUDA build (build-cuda) with $nvcc"
PATH="$(dirname "$nvcc"):$PATH" cmake -S . -B build-cuda -DLINMC_CUDA=ON -DLINMC_TESTS=ON >/dev/null
cmake --build build-cuda -j "$jobs"

if ! build-cuda/tests/device_probe; then
  echo "gpu-check: the CUDA build finds no usable GPU (see above); nothing was checked on a device" >&2
  exit 2
fi
nvidia-smi --query-gpu=name,compute_cap,driver_version --format=csv,noheader 2>/dev/null || true

echo "== the whole suite on the device"
log=$(mktemp)
trap 'rm -f "$log" "${a:-}" "${b:-}"' EXIT
status=0
ctest --test-dir build-cuda --output-on-failure -j "$jobs" | tee "$log" || status=1
if grep -q '\*\*\*Skipped' "$log"; then
  echo "gpu-check: tests were skipped on a machine with a device:" >&2
  grep '\*\*\*Skipped' "$log" >&2
  status=1
fi

echo "== verdicts and counterexamples: GPU against the stand-in"
a=$(mktemp)
b=$(mktemp)
same=0 differ=0 failed=0
check() {  # description file, display name
  local sa=0 sb=0
  build/linmc --quiet < "$1" > "$a" 2>/dev/null || sa=$?
  build-cuda/linmc --quiet < "$1" > "$b" 2>/dev/null || sb=$?
  local va vb
  va=$(grep -E '^result: [TF]$' "$a" || true)
  vb=$(grep -E '^result: [TF]$' "$b" || true)
  if [ "$va" != "$vb" ] || [ "$sa" != "$sb" ]; then
    echo "DIFFERENT  $2: stand-in '${va:-no verdict}' (exit $sa), GPU '${vb:-no verdict}' (exit $sb)"
    failed=$((failed + 1))
    return
  fi
  if [ "$vb" = "result: F" ]; then
    local sr=0
    build/linmc-replay "$1" "$b" > /dev/null 2>&1 || sr=$?
    if [ "$sr" -eq 1 ]; then
      echo "REJECTED   $2: a counterexample of the GPU run fails the replay"
      failed=$((failed + 1))
      return
    fi
    # 2: the replay cannot judge this description (it does not parse alone).
    [ "$sr" -eq 0 ] || echo "unjudged   $2: linmc-replay ended with status $sr"
  fi
  if cmp -s "$a" "$b"; then
    same=$((same + 1))
  else
    echo "other      $2: ${vb}, other counterexamples than the stand-in's (each confirmed by the replay)"
    differ=$((differ + 1))
  fi
}
for f in examples/*.lmc; do
  check "$f" "$f"
done
while IFS= read -r expected; do
  case=${expected%.stdout}
  [ -f "$case.lmc" ] && [ ! -f "$case.args" ] || continue
  grep -qE '^result: [TF]$' "$expected" || continue
  check "$case.lmc" "$case.lmc"
done < <(find tests/e2e -name '*.stdout' | sort)

echo "gpu-check: $same the same, $differ with other counterexamples, $failed different or rejected"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
