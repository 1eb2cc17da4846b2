# What the scripts share, sourced from the project folder: the Debian
# packages, the number of parallel jobs and the configuration of the build
# folders.

./scripts/setup.sh

# GDI_JOBS: how many compilers and tests run side by side; by default one
# per core this process may use.
gdi_jobs=${GDI_JOBS:-$(nproc)}

# gdi_configure <folder> <cmake options...>
# Configures a build folder, a new one with Ninja (a progress line while it
# builds, and a finished build checked in a moment); a folder made before
# keeps its generator. A folder configured before with the same options is
# left as it is: the build runs CMake again by itself when a CMakeLists.txt
# changes.
gdi_configure() {
  local folder=$1
  shift
  local stamp="$folder/gdi-configure-options"
  if [ -f "$folder/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$*" ]; then
    return 0
  fi
  local generator=()
  if [ ! -f "$folder/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$folder" "${generator[@]}" "$@" >/dev/null
  printf '%s' "$*" >"$stamp"
}

# The normal build folder, which the example and the test command share.
# Line tables are all the debug information a failing test's backtrace
# needs; full debug information costs a third more compile time.
gdi_configure_normal() {
  gdi_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DGDI_SANITIZE=OFF -DGDI_CHECK_LOCK_ORDER=OFF "$@"
}
