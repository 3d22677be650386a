#!/usr/bin/env bash
# The canopia desktop's Ensemble page from the keyboard, under a window
# manager on a 1024x768 screen: a multi-site benchmark of two small
# synthetic FLUXNET-style sites and one broken file, typed into the page's
# fields and started with its access key; the broken site's reason must show
# in the message box and the site states, the others scored (summary.csv,
# benchmark.html); the fields come back in the next session, which runs it
# again as they stand, then an ensemble of two members.
#   canopia_desktop_benchmark_e2e.sh TOVELWIN CANOPIA SOURCE_DIR [SHOTS_DIR]
# Exit 77 (skipped) without scripts/canopia-lab, xdotool, openbox or Xvfb.
set -u
tovelwin=$1
canopia=$2
source=$3
keep_shots=${4:-}
lab="$source/scripts/canopia-lab"
for need in xdotool openbox xvfb-run import; do
  if ! command -v "$need" > /dev/null; then
    echo "SKIP: $need is not installed (scripts/setup.sh installs it)" >&2
    exit 77
  fi
done
if [ ! -x "$lab" ]; then
  echo "SKIP: $lab is not in this tree" >&2
  exit 77
fi
if [ -z "${CANOPIA_E2E_SCREEN:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env CANOPIA_E2E_SCREEN=1 bash "$0" "$@"
fi

work=$(mktemp -d)
app=
wm=
cleanup() {
  [ -n "$app" ] && kill "$app" 2> /dev/null
  [ -n "$wm" ] && kill "$wm" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
shots="${keep_shots:-$work/shots}"
mkdir -p "$shots" "$work/sites"
rm -f "$shots"/*.png

# Two days of a summer day-cycle at two sites (the second a little drier),
# and a file that cannot be prepared.
/usr/bin/python3 - "$source/tests/python" "$work/sites" << 'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from conftest import fluxnet_rows, write_fluxnet
folder = sys.argv[2]
header, rows = fluxnet_rows(records=192)
write_fluxnet(folder + "/first.csv", header, rows)
header, rows = fluxnet_rows(start="201908010000", records=192)
write_fluxnet(folder + "/second.csv", header, [row.replace(",96.5,", ",95.0,") for row in rows])
with open(folder + "/broken.csv", "w") as stream:
    stream.write("TIMESTAMP_START,TIMESTAMP_END,TA_F\n201901010000,201901010030,5\n")
with open(folder + "/sites.csv", "w") as stream:
    stream.write("name,file,site_info,options,params,period\n"
                 "first,first.csv,,,,\nsecond,second.csv,,,,\nbroken,broken.csv,,,,\n")
with open(folder + "/mistaken.csv", "w") as stream:
    stream.write("name,file,options\nfirst,first.csv,--no-such-option 3\n")
EOF
sites="$work/sites/sites.csv"
out="$work/bench out"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

openbox > /dev/null 2>&1 &
wm=$!
start_desktop() {
  env -u TOVELWIN_LOG_STDERR GSETTINGS_BACKEND=memory XDG_CONFIG_HOME="$work/config" HOME="$work" \
    CANOPIA_DESKTOP_TRACE=1 CANOPIA="$canopia" CANOPIA_LAB="$lab" \
    "$tovelwin" "$source/apps/canopia.tvl" 2> "$err" &
  app=$!
}
said() {
  local pattern=$1 limit=${2:-120}
  for _ in $(seq $((limit * 5))); do
    grep -qE "$pattern" "$err" && return 0
    kill -0 "$app" 2> /dev/null || break
    sleep 0.2
  done
  fail "the desktop never said: $pattern"
  cat "$err" >&2
  exit 1
}
window() {
  if ! timeout 20 xdotool search --sync --onlyvisible --name "$1" > /dev/null; then
    fail "no window named $1"
    exit 1
  fi
  sleep 0.7
}
key() {
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}
typed() {
  xdotool type --delay 20 "$1"
  sleep 0.3
}
shot() {
  sleep 1.2
  import -window root "$shots/$1.png" || fail "no screenshot $1"
}
quit_desktop() {
  key ctrl+q
  for _ in $(seq 50); do kill -0 "$app" 2> /dev/null || break; sleep 0.2; done
  kill -0 "$app" 2> /dev/null && fail "the desktop did not quit"
  wait "$app"
  app=
  grep -q "stack traceback" "$err" && fail "a script error" && cat "$err" >&2
  grep -q "Invalid rectangle" "$err" && fail "pixman was handed an invalid rectangle"
}

err="$work/stderr"
start_desktop
window "canopia desktop"
# The page puts the focus on what to run; the fields follow in Tab order
# (a list's button after its text): the CSV, the output folder, its Choose
# button, the step, the workers.
key ctrl+6
key Tab Tab ctrl+a
typed "$work/sites/mistaken.csv"
key Tab Tab ctrl+a
typed "$out"
key Tab Tab ctrl+a
typed 1800
key Tab ctrl+a
typed 1
# A mistake in the sites file: refused in canopia-lab's words, nothing run.
key alt+s
said "The benchmark failed: .*mistaken\.csv, line 2.*--no-such-option" 120
key Return
[ -e "$out/summary.csv" ] && fail "the mistaken sites file was run"
key ctrl+6 Tab Tab ctrl+a
typed "$sites"
shot benchmark-1-filled
key alt+s
said "The benchmark bench out started\."
shot benchmark-2-running
said "The benchmark failed: 1 failed: broken: " 240
shot benchmark-3-failed
# The box says it in canopia-lab's words; closed, the page shows the states.
key Return
sleep 1
shot benchmark-4-sites
quit_desktop

[ -f "$out/summary.csv" ] || fail "no summary.csv"
[ -f "$out/benchmark.html" ] || fail "no benchmark.html"
grep -q "^broken,FAIL," "$out/site-runs.csv" || fail "site-runs.csv does not name broken as failed"
grep -q "cannot be prepared" "$err" || fail "the broken site's reason was not shown"

settings="$work/config/canopia-desktop/settings"
for line in "ensemble.kind=benchmark" "benchmark.csv=$sites" "ensemble.out=$out" "ensemble.step=1800" \
            "ensemble.workers=1"; do
  grep -qxF "$line" "$settings" || fail "the settings do not keep $line"
done

# The next session offers the same run again: started as it comes, it
# reads the same sites into the same folder.
rm -rf "$out"
err="$work/stderr.second"
start_desktop
window "canopia desktop"
key ctrl+6
shot benchmark-5-remembered
key alt+s
said "The benchmark bench out started\."
said "The benchmark failed: 1 failed: broken: " 240
key Return
grep -q "^first,COMPLETE," "$out/site-runs.csv" 2> /dev/null || fail "the remembered benchmark did not run"

# An ensemble of two members on the shipped July forcing, its kind typed.
printf 'name,forcing,observations,params,overrides\ndefaults,%s,,,\nlow-vmax,%s,,,tree.leaf.par:_vmax=30\n' \
  "$source/examples/forcing-july.txt" "$source/examples/forcing-july.txt" > "$work/members.csv"
key ctrl+6 ctrl+a
typed ensemble
key Tab Tab ctrl+a
typed "$work/members.csv"
key Tab Tab ctrl+a
typed "$work/ens out"
key alt+s
said "The ensemble ens out ended: 6 rows shown\." 240
shot benchmark-6-ensemble
quit_desktop
[ -f "$work/ens out/ensemble.csv" ] || fail "no ensemble.csv"
grep -qxF "ensemble.csv=$work/members.csv" "$settings" || fail "the settings do not keep the ensemble's CSV"

. "$(dirname "$0")/screenshot_check.sh"
for name in benchmark-1-filled benchmark-2-running benchmark-3-failed benchmark-4-sites benchmark-5-remembered \
            benchmark-6-ensemble; do
  check_screenshot "$shots/$name.png" "$name"
done
exit $failed
