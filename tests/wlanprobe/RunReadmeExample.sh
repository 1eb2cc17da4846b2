#!/bin/sh
# Runs the README's Java example of the WLAN probe as written: the indented
# blocks of its section are, in order, the source (saved as
# SignalProbe.java), the commands (run by the shell in a folder where
# "build" is this build) and the lines they print.
#   RunReadmeExample.sh <README.md> <build folder> <scratch folder>
set -eu
readme=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
awk -v dir="$work" '
  /^## / { section = 0 }
  $0 == "### The WLAN probe from Java" { section = 1; next }
  !section { next }
  /^    / {
    if (!inside) { inside = 1; blocks++; pending = "" }
    print pending substr($0, 5) > (dir "/block" blocks)
    pending = ""
    next
  }
  /^$/ { if (inside) pending = pending "\n"; next }
  { inside = 0 }
' "$readme"
if [ ! -f "$work/block3" ]; then
  echo "no example of three blocks in $readme"
  exit 1
fi
mv "$work/block1" "$work/SignalProbe.java"
ln -s "$build" "$work/build"
cd "$work"
if ! sh -e block2 >output 2>errors; then
  echo "the example failed:"
  cat output errors
  exit 1
fi
if ! cmp -s output block3; then
  echo "the example printed:"
  cat output
  echo "instead of:"
  cat block3 errors
  exit 1
fi
