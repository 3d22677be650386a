#!/usr/bin/env bash
# End to end through the driven mode: the canopia desktop (apps/canopia.tvl) sets
# up a run folder whose name holds a space, quotes and a non-ASCII letter,
# edits the time step, runs canopia through canopia-lab, fills the tree leaf
# area evergreen, runs again, compares, and runs once with a time step that
# canopia refuses; this checks what it left behind and what it said.
#   canopia_desktop_driven_e2e.sh TOVELWIN CANOPIA SOURCE_DIR [SHOTS_DIR]
# Exit 77 (skipped) while scripts/canopia-lab is not in the tree.
set -u
tovelwin=$1
canopia=$2
source=$3
keep_shots=${4:-}
lab="$source/scripts/canopia-lab"
if [ ! -x "$lab" ]; then
  echo "SKIP: $lab is not in this tree" >&2
  exit 77
fi
forcing="$source/../shared/data/se-svb-2019-july.txt"
[ -f "$forcing" ] || forcing="$source/examples/forcing-july.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/site 'Svb' \$HOME ü"
shots="${keep_shots:-$work/shots}"
mkdir -p "$folder" "$shots"
# Screenshots of an earlier run of the test must not stand in for this one's.
rm -f "$shots"/*.png
# The forcing as a conversion leaves it: params/ beside it, made of the
# site's metadata (here a reference height of 33 m), which a new run folder
# takes over canopia's defaults.
mkdir -p "$work/converted/params"
cp "$forcing" "$work/converted/forcing.txt"
sed 's/^_zref .*/_zref      33    ->reference height of measurements above canopy (m)/' \
  "$source/examples/sites/se-svb/site.par" > "$work/converted/params/site.par"
forcing="$work/converted/forcing.txt"

CANOPIA_DESKTOP_DRIVE=1 CANOPIA_DESKTOP_FOLDER="$folder" CANOPIA_DESKTOP_FORCING="$forcing" \
  CANOPIA_DESKTOP_SHOTS="$shots" XDG_CONFIG_HOME="$work/config" CANOPIA="$canopia" CANOPIA_LAB="$lab" \
  "$tovelwin" "$source/apps/canopia.tvl" 2>"$work/stderr"
status=$?
cat "$work/stderr" >&2

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

[ "$status" -eq 0 ] || fail "tovelwin exit status $status"
grep -q "assertion" "$work/stderr" && fail "the toolkit reported an assertion"
grep -q "stack traceback" "$work/stderr" && fail "a script error"
done_line=$(grep "canopia-desktop drive: done: " "$work/stderr")
[ -n "$done_line" ] || fail "the driven session did not finish"
read -r -a runs <<< "${done_line#*done: }"
[ "${#runs[@]}" -eq 2 ] || fail "expected two runs, got: ${runs[*]:-none}"

# A time step canopia refuses is refused before it is written, in canopia's
# own words; a run canopia itself refuses shows canopia's sentence.
grep -q "problem: .*_dt 0: canopia accepts >= 1 (its message: Bad time step.)" "$work/stderr" ||
  fail "the refusal of _dt 0 was not shown"
grep -q "refused before writing: _dt 0" "$work/stderr" || fail "_dt 0 was not refused before writing"
grep -q "failed: .*failed to restart" "$work/stderr" || fail "canopia's message on a refused restart was not shown"
# A refusal only canopia's own checks know (canopia-files), nothing written.
grep -q "problem: The parameters were not saved. .*Tree top above site reference height" "$work/stderr" ||
  fail "canopia's refusal of a tree top above the reference height was not shown"
grep -q "refused before writing: _ztop 99" "$work/stderr" || fail "_ztop 99 was not refused before writing"
cmp -s "$folder/tree.par" "$folder/runs/${runs[1]}/tree.par" || fail "tree.par changed after the refused tree top"

# The comparison lists what differs (the leaf area), and leaves out the
# statistics that are the same (the counts of observations, at least).
grep -q "Compared run-.*leaf area\|Compared run-.*parameter difference" "$work/stderr" ||
  fail "the comparison did not name the parameter difference"
grep -Eq "Compared run-.* [0-9]+ statistics the same in both are not shown" "$work/stderr" ||
  fail "the comparison did not leave out the unchanged statistics"

# A run of any folder, named by its path, compares as well.
grep -q "Compared ${runs[1]} with .*/runs/${runs[0]}: .*parameter difference" "$work/stderr" ||
  fail "a run named by its path was not compared"

# A calibration from the Calibrate page: its best parameters beside the
# ranges, in a study under the run folder.
grep -q "calibrated: Done: 3 trials in" "$work/stderr" || fail "the calibration did not end"
ls "$folder"/studies/calibrate-*/best/site.par > /dev/null 2>&1 || fail "the calibration left no best/"
check_screenshot "$shots/calibrate.png" calibrate

# The edited parameter files: the value changed, the rest of the file kept.
site="$folder/site.par"
[ "$(head -1 "$site")" = "Parameters (name, value, remark):" ] || fail "site.par lost its title line"
grep -Eq '^_dt +30 +->' "$site" || fail "site.par does not hold _dt 30 with its remark"
grep -Eq '^_restart +0 +->' "$site" || fail "site.par does not start anew (_restart 0)"
grep -Eq '^_zref +33 +->' "$site" || fail "the run folder did not take the site's params/ (_zref 33)"
grep -q "parameter files from .*converted/params (made by the conversion" "$work/stderr" ||
  fail "the desktop did not say it took the site's params/"
[ "$(ls "$folder"/*.par | wc -l)" -eq 12 ] || fail "the run folder lacks canopia's defaults beside the site's site.par"
[ "$(grep -c -- '->' "$site")" -eq 5 ] || fail "site.par does not keep its five parameter lines"
foliage="$folder/tree.foliage.par"
[ "$(grep -c '^_lai' "$foliage")" -eq 365 ] || fail "tree.foliage.par does not hold 365 leaf-area lines"
[ "$(grep -Ec '^_lai[0-9]+ +4\.5 +->LAI on day' "$foliage")" -eq 365 ] || fail "the leaf area is not 4.5 every day"
grep -Eq '^_sla +12 ' "$foliage" || fail "tree.foliage.par lost its other parameters"

# The runs: complete tables, statistics and a report, each with the
# parameters of its time.
records=$(grep -v '^#' "$forcing" | awk 'NF >= 11' | wc -l)
for run in "${runs[@]}"; do
  dir="$folder/runs/$run"
  rows=$(grep -cv '^#' "$dir/site.csv")
  [ "$rows" -eq $((records - 1)) ] || fail "$run: site.csv has $rows rows, expected $((records - 1))"
  head -1 "$dir/stats.csv" | grep -q 'variable' || fail "$run: no stats.csv"
  grep -q '<img' "$dir/report.html" || fail "$run: report.html shows no plot"
  grep -Eq '^_dt +30 ' "$dir/site.par" || fail "$run: ran without the edited time step"
done
grep -Eq '^_lai190 +6 ' "$folder/runs/${runs[0]}/tree.foliage.par" || fail "the first run did not keep the default leaf area"
grep -Eq '^_lai190 +4\.5 ' "$folder/runs/${runs[1]}/tree.foliage.par" || fail "the second run lacks the evergreen leaf area"

# The screenshot of the results page is a picture, not an empty screen.
. "$(dirname "$0")/screenshot_check.sh"
check_screenshot "$shots/results.png" results
# The chart of the two runs: daily means, then a week zoomed into two days.
grep -q "Chart: day 184.00 to 186.00." "$work/stderr" || fail "the chart did not zoom into days 184 to 186"
for name in chart-daily chart-week; do check_screenshot "$shots/$name.png" "$name"; done
# No control or drawing call was handed an empty or negative rectangle.
grep -q "Invalid rectangle" "$work/stderr" && fail "pixman was handed an invalid rectangle"

# Without canopia-files the desktop says so and shows no parameters of its
# own reading; the files it cannot read stay as they are.
cp "$folder/site.par" "$work/site.before"
CANOPIA_DESKTOP_DRIVE=1 CANOPIA_DESKTOP_FOLDER="$folder" CANOPIA_DESKTOP_FORCING="$forcing" \
  CANOPIA_DESKTOP_SHOTS="$shots" CANOPIA_DESKTOP_STEP_LIMIT=3 XDG_CONFIG_HOME="$work/config" CANOPIA="$canopia" \
  CANOPIA_FILES="$work/no canopia-files" CANOPIA_LAB="$lab" \
  "$tovelwin" "$source/apps/canopia.tvl" 2>"$work/stderr.unbuilt"
grep -qF "problem: canopia-files is not built ($work/no canopia-files)" "$work/stderr.unbuilt" ||
  fail "a missing canopia-files was not said"
grep -q "stack traceback" "$work/stderr.unbuilt" && fail "a script error without canopia-files"
cmp -s "$folder/site.par" "$work/site.before" || fail "site.par changed without canopia-files"
exit $failed
