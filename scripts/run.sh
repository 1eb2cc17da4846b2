#!/usr/bin/env bash
# Builds the system and runs the example application, which drives the
# device drivers against their simulators.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=${GDI_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGDI_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"

exec build/examples/workshop_example "$@"
