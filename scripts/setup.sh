#!/usr/bin/env bash
# Installs everything the build, the tests and canopia-lab (Debian's Python packages) need
# on a Debian 12 machine.
# Safe to run again: apt-get skips what is already installed.
#   scripts/setup.sh          the build and the tests
#   scripts/setup.sh --fuzz   also clang and its fuzzer runtime (scripts/fuzz.sh)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev
  libwxgtk3.2-dev
  liblua5.4-dev
  xvfb xauth xdotool openbox
  python3-pandas python3-matplotlib python3-tqdm python3-pytest
  python3-optuna python3-distributed python3-xarray python3-netcdf4
  flake8 clang-format python3-mypy
  imagemagick
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "All build dependencies are installed."
fi
