#!/usr/bin/env bash
# Throughput of whole site-years run side by side, as ensembles and
# calibrations run them: N copies of bench_year (one per core by default) start
# together, and the wall time until the last ends gives site-years per minute.
#   bench/years_at_once.sh [copies] [site_type] [forcing_file] [build_folder]
# Run it from the repository root after building an optimised build folder
# (see README): build-release/ unless given as the fourth argument or in
# BUILD_DIR.
set -euo pipefail

copies="${1:-$(nproc)}"
site_type="${2:-1}"
forcing="${3:-../shared/data/se-svb-2019.txt}"
build="${4:-${BUILD_DIR:-build-release}}"
bench="$build/bench/bench_year"

if [ ! -x "$bench" ]; then
  echo "years_at_once: $bench is not built (cmake --build $build --target bench_year)" >&2
  exit 1
fi
if [ ! -r "$forcing" ]; then
  echo "years_at_once: skipped ($forcing is not there)"
  exit 0
fi

start=$(date +%s.%N)
pids=()
for _ in $(seq "$copies"); do
  "$bench" "$forcing" "$site_type" >/dev/null &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "years_at_once: a run failed; run $bench $forcing $site_type alone to see why" >&2
  exit 1
fi
end=$(date +%s.%N)

awk -v n="$copies" -v s="$start" -v e="$end" -v t="$site_type" 'BEGIN {
  w = e - s
  printf "years_at_once: %d site-years of site type %d in %.2f s wall: %.1f site-years per minute\n", n, t, w, n * 60 / w
}'
