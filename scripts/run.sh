#!/usr/bin/env bash
# Builds what the example application needs (the coordinator, the platform
# adapter and its forwarder, the three drivers with their descriptions and
# error texts, the device simulators) and runs it: it drives the drivers
# through the coordinator against their simulators. No test, benchmark or
# fuzz target is built, and a second run finds everything built.
#   ./scripts/run.sh          (GDI_JOBS=<n>: how many compilers run at once)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

gdi_configure_normal
cmake --build build -j "$gdi_jobs" --target workshop_example

exec build/examples/workshop_example "$@"
