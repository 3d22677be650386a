#!/usr/bin/env bash
# Run the multi-site benchmark on the shared sites and keep its result in examples/benchmark/result/:
#
#   examples/benchmark/make-benchmark.sh        (from anywhere; canopia must be built in build/)
#
# The runs go to out/benchmark/ (WORK=DIR to change); result/ gets the tables, the rank plot and
# benchmark.html, without the sites' run folders (the page links each site's reports only where
# they are beside it). WORKERS (default 2) and DT (default 1800) are passed on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${WORK:-$root/out/benchmark}
cd "$root"
[ -x build/model/canopia ] || { echo "$0: build canopia first (build/model/canopia)" >&2; exit 1; }
status=0
scripts/canopia-lab benchmark "$here/sites.csv" -o "$work" --dt "${DT:-1800}" --workers "${WORKERS:-2}" || status=$?
[ -f "$work/summary.csv" ] || exit "$status"
mkdir -p "$here/result"
for file in site-runs.csv site-stats.csv summary.csv ranks.png; do
    [ ! -f "$work/$file" ] || cp "$work/$file" "$here/result/$file"
done
PYTHONPATH=$root/python /usr/bin/python3 -c \
    'import sys; from canopia_lab.evaluate.multisite import write_page; write_page(sys.argv[1])' "$here/result"
echo "Wrote $here/result/benchmark.html (exit status of the benchmark: $status)"
exit "$status"
