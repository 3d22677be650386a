#!/usr/bin/env bash
# Times the multi-site benchmark on the shared sites (examples/benchmark/sites.csv): every site
# prepared, run and reported on two workers at one step per record. The goal is under 5 minutes.
#   bench/benchmark_sites.sh [WORKERS]      (canopia built in build/; ../shared beside the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -d ../shared/data ] || { echo "../shared/data is absent: nothing to time"; exit 0; }
[ -x build/model/canopia ] || { echo "$0: build canopia first (build/model/canopia)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SECONDS=0
status=0
scripts/canopia-lab -q benchmark examples/benchmark/sites.csv -o "$work/out" --dt 1800 --workers "${1:-2}" \
    > /dev/null || status=$?
echo "benchmark of $(($(wc -l < examples/benchmark/sites.csv) - 1)) sites on ${1:-2} workers:" \
     "$SECONDS s (exit status $status; goal: under 300 s)"
