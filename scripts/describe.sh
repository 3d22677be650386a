#!/usr/bin/env bash
# Writes canopia's description of its files, as canopia-describe prints it, to the
# committed copies that canopia-lab and the desktop read:
#   python/canopia_lab/data/canopia_files.json   (JSON)
#   apps/canopia/canopia_files.lua               (the same as a Lua table)
#   scripts/describe.sh [BUILD_DIR]           write them (default build directory: build)
#   scripts/describe.sh --check [BUILD_DIR]   only compare; status 1 and a diff when they differ
# Run it after changing a parameter, a table column or the forcing rules.
set -euo pipefail
root="$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
build="${1:-$root/build}"
program="$build/model/canopia-describe"
if [ ! -x "$program" ]; then
  echo "describe.sh: $program is not built (cmake --build $build --target canopia-describe)." >&2
  exit 2
fi
json="$root/python/canopia_lab/data/canopia_files.json"
lua="$root/apps/canopia/canopia_files.lua"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$program" > "$scratch/canopia_files.json"
PYTHONPATH="$root/python" /usr/bin/python3 -m canopia_lab.files.description lua "$scratch/canopia_files.json" \
  > "$scratch/canopia_files.lua"
if [ "$check" = 1 ]; then
  status=0
  for pair in "$json:canopia_files.json" "$lua:canopia_files.lua"; do
    if ! diff -u "${pair%%:*}" "$scratch/${pair##*:}"; then
      echo "describe.sh: ${pair%%:*} differs from what canopia-describe prints; run scripts/describe.sh." >&2
      status=1
    fi
  done
  exit "$status"
fi
mkdir -p "$(dirname "$json")"
cp "$scratch/canopia_files.json" "$json"
cp "$scratch/canopia_files.lua" "$lua"
echo "Wrote $json and $lua."
