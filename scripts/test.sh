#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer. Then
# the test programs that run real threads (gdi_add_test ... THREADED) are
# built and run once more under ThreadSanitizer, and every fuzz target runs
# for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=${GDI_JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1

# Line tables are all the debug information a failing test's backtrace
# needs; full debug information costs a third more compile time.
echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DGDI_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs"

echo "== sanitizer build (address, undefined)"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DGDI_SANITIZE=ON -DGDI_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs"

echo "== thread sanitizer build (the programs marked THREADED)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DGDI_SANITIZE_THREAD=ON -DGDI_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target gdi_threaded_tests
ctest --test-dir build-tsan -j "$jobs" -L threads

echo "== fuzz targets (clang, libFuzzer), ${GDI_FUZZ_SECONDS:-30} s each"
./scripts/fuzz.sh "${GDI_FUZZ_SECONDS:-30}"

echo "== all tests passed"
