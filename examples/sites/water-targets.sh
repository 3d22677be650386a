#!/usr/bin/env bash
# The water targets of the calibrated sites' years, with canopia's default parameters:
#
#   examples/sites/water-targets.sh [NAME ...]   (default: se-svb fr-pue us-me2; canopia built in build/)
#
# For each site of examples/sites/: prepare its published file (NAME/site.conf's SOURCE and
# PREPARE_OPTIONS) with its metadata (NAME/site-info.csv: position, vegetation class, heights,
# leaf area), run the parameters prepare makes of them (canopia's defaults for the class, the tree
# layer only, the default step) with the forest-water formulas, _physics 2, over the whole file,
# and report. Then print, per site, the soil's evaporation and the transpiration as shares of the
# model's ET, the model's ET against the measured (the published gap-filled LE), and the monthly
# LE bias of May-July (model - measured, W m-2, measured half-hours). Re-run it after a change of
# the physics. Work files go to out/water-targets/ (WORK=DIR to change; it is replaced).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
lab=$root/scripts/canopia-lab
work=${WORK:-$root/out/water-targets}
[ $# -gt 0 ] || set -- se-svb fr-pue us-me2

cd "$root"
[ -x build/model/canopia ] || { echo "$0: build canopia first (build/model/canopia)" >&2; exit 1; }
if [ -d "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -f "$work/.water-targets" ]; then
    echo "$0: $work holds files water-targets.sh did not make; name another WORK folder" >&2
    exit 2
fi
rm -rf "$work"
mkdir -p "$work"
touch "$work/.water-targets"

runs=()
for name in "$@"; do
    site=$here/$name
    if [ ! -f "$site/site.conf" ] || [ ! -f "$site/site-info.csv" ]; then
        echo "$0: $name: examples/sites/$name needs site.conf and site-info.csv" >&2
        exit 2
    fi
    SOURCE='' PREPARE_OPTIONS=''
    # shellcheck source=/dev/null
    . "$site/site.conf"
    [ -f "$SOURCE" ] || { echo "$0: $SOURCE: no such file (the site data are not in the checkout)" >&2; exit 1; }
    echo "== $name: prepare, run at _physics 2, report" >&2
    prepare=("$lab" prepare "$SOURCE" -o "$work/$name/prepared" --site-info "$site/site-info.csv" -q)
    # shellcheck disable=SC2206
    [ -z "$PREPARE_OPTIONS" ] || prepare+=($PREPARE_OPTIONS)
    "${prepare[@]}" >/dev/null
    params=$work/$name/prepared/params
    # prepare writes site.par only for a measurement height; canopia's defaults fill the rest.
    [ -f "$params/site.par" ] || echo 'Parameters (name, value, remark):' > "$params/site.par"
    sed -i '/^_physics /d' "$params/site.par"
    echo '_physics   2    ->formulas: the forest-water set' >> "$params/site.par"
    "$lab" run "$work/$name/prepared/forcing.txt" -o "$work/$name/run" --params "$params" \
        --observations "$work/$name/prepared/observations.csv" --no-report -q
    "$lab" report "$work/$name/run" -q >/dev/null
    runs+=("$name=$work/$name/run")
done
/usr/bin/python3 "$here/water_targets.py" "${runs[@]}"
