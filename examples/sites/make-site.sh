#!/usr/bin/env bash
# Make a calibrated site folder, examples/sites/NAME/, from the site's published flux file:
#
#   examples/sites/make-site.sh NAME        (from anywhere; canopia must be built in build/)
#
# NAME/site.conf says where the file is and how to read it (see below); NAME/space.toml is the
# search space with its objective. The steps, each timed:
#   1. prepare   the published file -> forcing.txt, observations.csv (and params/ from the site's
#                metadata) in the work folder;
#   2. calibrate on the calibration period (the whole file, or its 1 January to CALIBRATE_UNTIL)
#                with a fixed seed;
#   3. copy      the best .par files into NAME/;
#   4. run       canopia over the whole file with the default parameters (the calibration's base)
#                and with NAME/'s .par files as committed, and report both; with a calibration
#                period the benchmarks are fitted on it and the records after it are scored (the
#                validation), else every record is;
#   5. collect   the calibrated run's report.html, figures, stats/budgets/benchmarks/closure CSVs,
#                the calibration's comparison, parameters and plausibility tables, and scores.csv
#                (default against calibrated beside the benchmarks, annual budgets) into NAME/.
#
# Work files go to out/sites/NAME/ (WORK=DIR to change; an earlier work folder is replaced, any
# other non-empty folder refused); nothing of the source data is copied into NAME/. TRIALS=N in
# the environment overrides site.conf's (for a quick try). With WORKERS=2 (the default) the order
# in which trials finish varies, so a repeat gives similar, not identical, values; WORKERS=1 with
# the same SEED repeats a study exactly. The script prints each step's seconds and the total.
#
# site.conf (sourced by bash; values without spaces, paths relative to the checkout):
#   SOURCE=../shared/data/real/SITE.csv.gz   the published file
#   SITE_INFO=site-info.csv                  optional: prepare's --site-info, a file in NAME/
#   PREPARE_OPTIONS="--lat 43.7 --utc-offset 1"   optional: more prepare options
#   CALIBRATE_UNTIL=2014-08-31               optional: last day of the calibration period
#   TRIALS=300  SEED=1  DT=1800              optional: calibrate's --trials, --seed, --dt
set -euo pipefail

usage() { echo "usage: $0 NAME   (a folder of examples/sites/ with site.conf and space.toml)" >&2; exit 2; }
[ $# -eq 1 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=$1
site=$here/$name
if [ ! -f "$site/site.conf" ] || [ ! -f "$site/space.toml" ]; then usage; fi

trials=${TRIALS:-}
SOURCE='' SITE_INFO='' PREPARE_OPTIONS='' CALIBRATE_UNTIL='' TRIALS=300 SEED=1 DT=1800
# shellcheck source=/dev/null
. "$site/site.conf"
TRIALS=${trials:-$TRIALS}
WORKERS=${WORKERS:-2}
work=${WORK:-$root/out/sites/$name}
lab=$root/scripts/canopia-lab

cd "$root"
[ -x build/model/canopia ] || { echo "$0: build canopia first (build/model/canopia)" >&2; exit 1; }
[ -f "$SOURCE" ] || { echo "$0: $SOURCE: no such file (the site data are not in the checkout)" >&2; exit 1; }

started=$(date +%s)
step_start=
step() {
    local now
    now=$(date +%s)
    [ -z "$step_start" ] || echo "    ($((now - step_start)) s)"
    step_start=$now
    echo "== $name: $*"
}

if [ -d "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -f "$work/.make-site" ]; then
    echo "$0: $work holds files make-site.sh did not make; name another WORK folder" >&2
    exit 2
fi
rm -rf "$work"
mkdir -p "$work"
touch "$work/.make-site"

step "prepare $SOURCE"
prepare=("$lab" prepare "$SOURCE" -o "$work/prepared")
[ -z "$SITE_INFO" ] || prepare+=(--site-info "$site/$SITE_INFO")
# shellcheck disable=SC2206
[ -z "$PREPARE_OPTIONS" ] || prepare+=($PREPARE_OPTIONS)
"${prepare[@]}"
forcing=$work/prepared/forcing.txt
observations=$work/prepared/observations.csv

# The space's base: the parameter folder prepare made of the site's metadata, if any.
space=$work/space.toml
if [ -d "$work/prepared/params" ]; then
    printf '[base]\nfolder = "%s"\n\n' "$work/prepared/params" > "$space"
fi
cat "$site/space.toml" >> "$space"

calibrate=("$lab" calibrate --observations "$observations" --space "$space" -o "$work/calibration"
           --trials "$TRIALS" --seed "$SEED" --workers "$WORKERS" --dt "$DT")
fit_period=
if [ -n "$CALIBRATE_UNTIL" ]; then
    step "cut the forcing at the end of $CALIBRATE_UNTIL"
    first=$(awk '!/^#/ && NF { print $1; exit }' "$forcing")
    year=$(date -u -d "$CALIBRATE_UNTIL" +%Y)
    [ "$first" = 1 ] || { echo "$0: CALIBRATE_UNTIL needs a forcing that starts on 1 January" >&2; exit 2; }
    # The day in canopia's 365-day calendar (no 29 February; a period ending on it ends with 28 February).
    last=$(PYTHONPATH="$root/python" /usr/bin/python3 -c '
import datetime, sys
from canopia_lab.common.timeaxis import canopia_day
print(canopia_day(datetime.date.fromisoformat(sys.argv[1])) or 59)' "$CALIBRATE_UNTIL")
    mkdir -p "$work/calibration-period"
    # Records are stamped at their end: the one ending at 00:00 of the next day is the last one.
    awk -v last="$last" '
        /^#/ || !NF { print; next }
        done { next }
        $1 > last + 1 || ($1 == last + 1 && ($2 > 0 || $3 > 0)) || (seen && $1 < prev) { done = 1; next }
        { seen = 1; prev = $1; print }
        END { print "# Cut by examples/sites/make-site.sh: records up to the end of day " last " only" }
    ' "$forcing" > "$work/calibration-period/forcing.txt"
    calibrate+=("$work/calibration-period/forcing.txt")
    fit_period=$year-01-01:$CALIBRATE_UNTIL
else
    calibrate+=("$forcing")
fi

step "calibrate: $TRIALS trials, seed $SEED, $WORKERS workers, --dt $DT"
"${calibrate[@]}"

step "copy the best parameters into examples/sites/$name"
rm -f "$site"/*.par
cp "$work/calibration/best/"*.par "$site/"

# Both runs cover the whole file; with a calibration period the report fits the benchmarks on it
# and scores the records after it (the validation), else it scores every record.
report_options=(--observations "$observations")
[ -z "$fit_period" ] || report_options+=(--fit-period "$fit_period")
for run in default:"$work/calibration/base-params" calibrated:"$site"; do
    step "run the ${run%%:*} parameters over the whole file and report"
    "$lab" run "$forcing" -o "$work/${run%%:*}" --params "${run#*:}" --observations "$observations" --no-report
    "$lab" report "$work/${run%%:*}" "${report_options[@]}"
done

step "collect the results"
(cd "$site" && rm -f ./*.png report.html scores.csv stats.csv stats-monthly.csv budgets.csv benchmarks.csv \
    closure.csv comparison.csv parameters.csv plausibility.csv trials.csv)
for file in report.html stats.csv budgets.csv benchmarks.csv closure.csv "$work"/calibrated/*.png; do
    [ ! -f "$work/calibrated/${file##*/}" ] || cp "$work/calibrated/${file##*/}" "$site/"
done
for file in comparison.csv parameters.csv plausibility.csv history.png parameters.png; do
    [ ! -f "$work/calibration/$file" ] || cp "$work/calibration/$file" "$site/"
done
scores=(/usr/bin/python3 "$here/scores.py" "$work/default" "$work/calibrated" -o "$site/scores.csv")
[ -z "$fit_period" ] || scores+=(--from "$(date -u -d "$CALIBRATE_UNTIL + 1 day" +%Y-%m)")
"${scores[@]}" | tee "$work/scores.md"

step "done"
echo "examples/sites/$name made in $(( $(date +%s) - started )) s; work files in $work"
