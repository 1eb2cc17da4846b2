#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those
# that are missing. Quick when everything is present.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  bison flex
  libtinyxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev
  libnl-3-dev libnl-genl-3-dev libnl-route-3-dev
  openjdk-17-jdk-headless junit5
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
