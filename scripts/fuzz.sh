#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang's libFuzzer (and the address
# and undefined-behaviour sanitizers) in build-fuzz, then runs every target
# side by side for the given number of seconds on its seeds and on what
# earlier runs found. A finding fails the run and is kept as
# build-fuzz/fuzz/<subsystem>/<target>-crash-... (or -leak-, -timeout-, -oom-).
#   ./scripts/fuzz.sh [seconds, default 30] [regular expression of target names]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/common.sh

seconds=${1:-30}
pattern=${2:-.}

# Only the targets and what they link are built: the front end's libraries,
# compiled once more by clang for the coverage the fuzzer steers by.
gdi_configure build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DGDI_FUZZ=ON -DGDI_FUZZ_SECONDS="$seconds" \
  -DGDI_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$gdi_jobs" --target gdi_fuzzers

targets=$(ctest --test-dir build-fuzz -N -L '^fuzz$' -R "$pattern" | sed -n 's/^Total Tests: //p')
if [ "${targets:-0}" -eq 0 ]; then
  echo "fuzz: no target matches $pattern" >&2
  exit 1
fi
ctest --test-dir build-fuzz -L '^fuzz$' -R "$pattern" -j "$targets" --output-on-failure
