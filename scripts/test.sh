#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer. Then
# the test programs that run real threads (gdi_add_test ... THREADED) are
# built and run once more under ThreadSanitizer, and every fuzz target runs
# for a short time. Both sanitizer builds check the coordinator's lock order
# as they run (GDI_CHECK_LOCK_ORDER); the normal build does not. Each stage
# ends with its time, and with the processor time of its builds and tests
# (all cores together).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

export CTEST_OUTPUT_ON_FAILURE=1

# Most tests wait (for a device's answer, a thread, a time-out on the
# adapter's clock) far longer than they compute: the normal suite's tests
# keep a core busy a fifth of the time they run, so three run per core.
test_jobs=${GDI_TEST_JOBS:-$((gdi_jobs * 3))}

# Seconds since the start, and the processor seconds of every process this
# script has waited for.
clock() {
  local stat
  read -r -a stat </proc/$$/stat
  echo "$SECONDS $(((stat[15] + stat[16]) / $(getconf CLK_TCK)))"
}
begin_stage() {
  stage=$1
  echo "== $stage"
  read -r stage_wall stage_cpu <<<"$(clock)"
}
end_stage() {
  local wall cpu
  read -r wall cpu <<<"$(clock)"
  wall=$((wall - stage_wall))
  echo "== $stage: $((wall / 60)) min $((wall % 60)) s (processor time $((cpu - stage_cpu)) s)"
}

begin_stage "normal build"
gdi_configure_normal
cmake --build build -j "$gdi_jobs"
ctest --test-dir build -j "$test_jobs"
end_stage

begin_stage "sanitizer build (address, undefined)"
# The sanitizers' settings are compiled into the build's programs
# (tests/support/SanitizerDefaults.cpp).
gdi_configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DGDI_SANITIZE=ON -DGDI_BUILD_BENCH=OFF -DGDI_CHECK_LOCK_ORDER=ON
cmake --build build-asan -j "$gdi_jobs"
ctest --test-dir build-asan -j "$test_jobs"
end_stage

begin_stage "thread sanitizer build (the programs marked THREADED)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
gdi_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DGDI_SANITIZE_THREAD=ON -DGDI_BUILD_BENCH=OFF -DGDI_CHECK_LOCK_ORDER=ON
cmake --build build-tsan -j "$gdi_jobs" --target gdi_threaded_tests
ctest --test-dir build-tsan -j "$test_jobs" -L threads
end_stage

begin_stage "fuzz targets (clang, libFuzzer), ${GDI_FUZZ_SECONDS:-30} s each"
./scripts/fuzz.sh "${GDI_FUZZ_SECONDS:-30}"
end_stage

echo "== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
