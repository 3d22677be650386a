#!/usr/bin/env bash
# A whole study in the canopia desktop's driven mode, on a real site-year
# (FR-Pue's 2014 FLUXNET file, gzipped, in ../shared/data/real): convert it,
# run the defaults, calibrate 50 trials at one step per record on the first
# two weeks of July, open the best parameters and run them, compare the
# default run against the calibrated one, and zoom into a week of July; a
# screenshot at each step, and standard error free of drawing complaints.
#   canopia_desktop_study_e2e.sh TOVELWIN CANOPIA SOURCE_DIR [SHOTS_DIR]
# Exit 77 (skipped) without scripts/canopia-lab or the shared data.
set -u
tovelwin=$1
canopia=$2
source=$3
keep_shots=${4:-}
lab="$source/scripts/canopia-lab"
site="$source/../shared/data/real/FR-Pue_2014_FLUXNET2015-subset.csv.gz"
for need in "$lab" "$site"; do
  if [ ! -e "$need" ]; then
    echo "SKIP: $need is not at hand" >&2
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/a study"
shots="${keep_shots:-$work/shots}"
mkdir -p "$folder" "$shots"
# Screenshots of an earlier run of the test must not stand in for this one's.
rm -f "$shots"/*.png

CANOPIA_DESKTOP_DRIVE=1 CANOPIA_DESKTOP_FOLDER="$folder" CANOPIA_DESKTOP_STUDY="$site" \
  CANOPIA_DESKTOP_STUDY_PERIOD=2014-07-01:2014-07-14 \
  CANOPIA_DESKTOP_TRIALS="${CANOPIA_STUDY_TRIALS:-50}" CANOPIA_DESKTOP_STEP_LIMIT=250 \
  CANOPIA_DESKTOP_SHOTS="$shots" XDG_CONFIG_HOME="$work/config" CANOPIA="$canopia" CANOPIA_LAB="$lab" \
  "$tovelwin" "$source/apps/canopia.tvl" 2> "$work/stderr"
status=$?
cat "$work/stderr" >&2

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
[ "$status" -eq 0 ] || fail "tovelwin exit status $status"
grep -q "stack traceback" "$work/stderr" && fail "a script error"
grep -q "canopia-desktop drive: done: " "$work/stderr" || fail "the study did not finish"
[ -f "$folder/prepared/FR-Pue_2014_FLUXNET2015-subset/observations.csv" ] || fail "no conversion"
# The calibration ran on the period's records alone: two weeks of half-hours.
period=$(ls -d "$folder"/studies/calibrate-*/period 2> /dev/null | head -1)
if [ -n "$period" ] && [ -f "$period/forcing.txt" ]; then
  records=$(grep -vc '^#' "$period/forcing.txt")
  [ "$records" -ge 670 ] && [ "$records" -le 675 ] || fail "the calibration period holds $records records, not two weeks"
else
  fail "the calibration period was not prepared"
fi
grep -q "Invalid rectangle" "$work/stderr" && fail "a control or drawing call was given an empty rectangle"
ls "$folder"/studies/calibrate-*/best/report.html > /dev/null 2>&1 || fail "the calibration wrote no best/ report"
ls -d "$folder"/studies/calibrate-*/best/runs/run-* > /dev/null 2>&1 || fail "best/ was not run"
grep -q "Compared run-.* with .*/runs/run-" "$work/stderr" || fail "the default run was not compared with the calibrated one"
grep -q "Chart: day 184.00 to 186.00." "$work/stderr" || fail "the chart did not zoom into July"
. "$(dirname "$0")/screenshot_check.sh"
for name in study-1-converted study-2-defaults study-3-calibrated study-4-compared study-5-july-week; do
  check_screenshot "$shots/$name.png" "$name"
done
exit $failed
