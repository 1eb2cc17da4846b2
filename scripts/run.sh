#!/usr/bin/env bash
# Builds the system and runs the example application, which drives the
# device drivers against their simulators.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=${GDI_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGDI_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"

example=build/examples/workshop_example
if [ -x "$example" ]; then
  exec "$example" "$@"
fi
echo "Built the libraries in build/. The example application is not part of the"
echo "system yet: there are no drivers and simulators for it to drive."
