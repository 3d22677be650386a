#!/usr/bin/env bash
# Builds canopia and runs it on the example forcing month into a fresh output
# folder out/example-<timestamp>, then lists the files the run wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target canopia

out="out/example-$(date +%Y%m%d-%H%M%S)"
if [ -e "$out" ]; then
  rm -rf "$out"
fi
mkdir -p "$out"

# Standard input from /dev/null: the final "press any key" wait returns at once.
build/model/canopia examples/forcing-july.txt "$out" </dev/null
echo
echo "Files written in $out:"
ls -l "$out"
