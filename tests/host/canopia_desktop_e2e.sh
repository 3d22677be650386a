#!/usr/bin/env bash
# End to end from the keyboard: the canopia desktop (apps/canopia.tvl) under
# a window manager on a 1024x768 screen, driven only by key presses sent to
# the X server (xdotool), with the real file dialogs and message boxes:
# open a forcing, choose a run folder that holds another file (and confirm
# the default parameters), edit the time step, run, run again slowly, try
# to close the window (and keep it open) and stop the run, undo the edit,
# run, compare, look at every page, quit. Then it
# checks what the session left behind and takes a screenshot of each page.
#   canopia_desktop_e2e.sh TOVELWIN CANOPIA SOURCE_DIR [SHOTS_DIR]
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
# A screen of its own, of the size the pages must be legible at.
if [ -z "${CANOPIA_E2E_SCREEN:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env CANOPIA_E2E_SCREEN=1 bash "$0" "$@"
fi

forcing="$source/../shared/data/se-svb-2019-july.txt"
[ -f "$forcing" ] || forcing="$source/examples/forcing-july.txt"
forcing=$(cd "$(dirname "$forcing")" && pwd)/$(basename "$forcing")

work=$(mktemp -d)
app=
wm=
cleanup() {
  [ -n "$app" ] && kill "$app" 2> /dev/null
  [ -n "$wm" ] && kill "$wm" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
folder="$work/site 'Svb' \$HOME ü"
shots="${keep_shots:-$work/shots}"
mkdir -p "$folder" "$shots"
# Screenshots of an earlier run of the test must not stand in for this one's.
rm -f "$shots"/*.png
echo "my notes" > "$folder/notes.txt"
# A year of plain half-hourly weather: with a time step of 1 s canopia takes
# long enough over it to be stopped on the way.
year="$work/a year of weather.txt"
awk 'BEGIN { for (k = 0; k < 17520; k++) { t = k * 1800; s = t % 86400
             printf "%d %d %d 15 0.8 2 %d 330 0 100 410\n", int(t / 86400) + 1, int(s / 3600), int(s % 3600 / 60),
                    (s > 25200 && s < 64800) ? 400 : 0 } }' > "$year"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

openbox > /dev/null 2>&1 &
wm=$!
# No message box may wait for nobody: TOVELWIN_LOG_STDERR stays unset, the
# boxes and dialogs are real and answered by keys.
start_desktop() {
  env -u TOVELWIN_LOG_STDERR GSETTINGS_BACKEND=memory XDG_CONFIG_HOME="$work/config" HOME="$work" \
    CANOPIA_DESKTOP_TRACE=1 CANOPIA="$canopia" CANOPIA_LAB="$lab" \
    "$tovelwin" "$source/apps/canopia.tvl" 2> "$err" &
  app=$!
}
err="$work/stderr"
start_desktop

# Waits until the desktop said a line matching the pattern (a grep -E
# pattern) for the COUNT-th time.
said() {
  local pattern=$1 count=${2:-1} limit=${3:-120}
  for _ in $(seq $((limit * 5))); do
    [ "$(grep -cE "$pattern" "$err")" -ge "$count" ] && return 0
    kill -0 "$app" 2> /dev/null || break
    sleep 0.2
  done
  fail "the desktop never said: $pattern"
  cat "$err" >&2
  exit 1
}
# TEXT as a grep -E pattern that matches it literally.
literal() { printf '%s' "$1" | sed 's/[][\.*^$(){}?+|]/\\&/g'; }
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
  xdotool type --delay 25 "$1"
  sleep 0.3
}
shot() {
  sleep 1.2
  import -window root "$shots/$1.png" || fail "no screenshot $1"
}
# The time step is the third line of the Site grid.
set_time_step() {
  key ctrl+e ctrl+Home Down Down
  typed "$1"
  key Return
}

window "canopia desktop"
shot start

key ctrl+o
window "Open a forcing"
typed "$forcing"
key Return
said "Forcing: $(basename "$forcing")"

key ctrl+d
window "Choose the run folder"
typed "$folder"
key Return
# The folder holds notes.txt: the desktop asks before writing into it.
sleep 1.5
key alt+y
said "Default parameters written"

key ctrl+2 Home
set_time_step 30
key ctrl+s
said "Saved site.par"
shot parameters

key F5
said "Run run-[0-9-]+ started"
said "Run run-[0-9-]+ finished"
shot results

# A year with a time step of 1 s: a run to stop on the way.
key ctrl+o
window "Open a forcing"
typed "$year"
key Return
said "Forcing: $(basename "$year")"
set_time_step 1
key F5
said "Run run-[0-9-]+ started" 2
sleep 3
key ctrl+1
shot site-running
# Closing the window while the run goes asks first; No keeps it open.
key alt+F4
sleep 1.5
key alt+n
said "asked: Run run-[0-9-]+ is still going.* -> no"
kill -0 "$app" 2> /dev/null || fail "the window closed during a run without asking"
# The tool bar's Run is greyed during a run (the site-running screenshot
# shows it) and back once the run ends: the third run of the session, after
# the default parameters and the first run.
said "tool bar: Run greyed" 3
key shift+F5
said "Run run-[0-9-]+ stopped"
said "tool bar: Run ready" 5
key ctrl+z
said "Undone: _dt back to 30"
key ctrl+o
window "Open a forcing"
typed "$forcing"
key Return
said "Forcing: $(basename "$forcing")" 2

# The buttons by their access letters: Run canopia, then Compare.
key ctrl+1 alt+c
said "Run run-[0-9-]+ started" 3
said "Run run-[0-9-]+ finished" 2
key alt+m
said "Compared run-"
shot compare

# Every drop-down list, from the keyboard (Alt+Down opens one): another run
# on Results, the other forcing from Recent, the shrub layer on Leaf area,
# whose evergreen fill must land in the shrub's foliage file alone.
key ctrl+4 alt+Down Down Return
said "Showing run run-"
key ctrl+shift+o alt+Down Down Return
said "Forcing: $(basename "$year")" 2
key ctrl+3 Tab alt+Down Down Return
said "Leaf area of shrub.foliage.par"
cp "$folder/tree.foliage.par" "$work/tree.foliage.before"
key alt+g ctrl+s
said "Saved shrub.foliage.par"
key ctrl+3
shot leaf-area
key ctrl+1
shot site

quit_desktop() {
  key ctrl+q
  for _ in $(seq 50); do kill -0 "$app" 2> /dev/null || break; sleep 0.2; done
  if kill -0 "$app" 2> /dev/null; then
    fail "the desktop did not end on Ctrl+Q"
  else
    wait "$app"
    status=$?
    [ "$status" -eq 0 ] || fail "tovelwin exit status $status"
  fi
  app=
  check_stderr
}
check_stderr() {
  cat "$err" >&2
  grep -q "assertion" "$err" && fail "the toolkit reported an assertion"
  grep -q "stack traceback" "$err" && fail "a script error"
  grep -q "CRITICAL" "$err" && fail "GTK reported a critical problem"
  grep -q "Invalid rectangle" "$err" && fail "pixman was handed an invalid rectangle"
}
quit_desktop

# What the session remembers: the run folder, the forcing chosen last (from
# Recent), and the folder each dialog was left in.
settings="$work/config/canopia-desktop/settings"
for line in "folder=$folder" "forcing=$year" "dialog.forcing=$(dirname "$forcing")" "dialog.folder=$folder"; do
  grep -qxF "$line" "$settings" || fail "the settings lack $line"
done

# A second session starts where the first ended.
err="$work/stderr.second"
start_desktop
window "canopia desktop"
said "Run folder $(literal "$folder") .*as last time"
said "Forcing: $(basename "$year") .*as last time"

# A raw flux-site file is refused by Open forcing, pointing to Convert, and
# stays out of Recent; converting it fails (it lacks most quantities) and
# leaves nothing behind.
mkdir -p "$work/flux"
printf 'TIMESTAMP_START,TIMESTAMP_END,TA_F\n201901010000,201901010030,1.5\n201901010030,201901010100,1.4\n' \
  > "$work/flux/site.csv"
key ctrl+o
window "Open a forcing"
typed "$work/flux/site.csv"
key Return
said "site.csv is a flux-site file .*convert it first"
sleep 1
key Return
grep -qxF "$work/flux/site.csv" "$work/config/canopia-desktop/forcings" && fail "a flux-site file went into Recent"
key ctrl+t
window "Convert a FLUXNET file"
typed "$work/flux/site.csv"
key Return
said "could not be converted: .*cannot be prepared as it stands"
sleep 1
key Return
[ "$(ls -A "$work/flux")" = "site.csv" ] || fail "the failed conversion left files beside its input: $(ls -A "$work/flux")"
[ -e "$folder/prepared" ] && fail "the failed conversion left $folder/prepared"

# Save elsewhere: every parameter file into another folder, which becomes
# the run folder (and is remembered).
mkdir -p "$work/elsewhere"
key ctrl+shift+s
window "Save the parameters into another folder"
typed "$work/elsewhere"
key Return
said "Saved 12 parameter files into $(literal "$work/elsewhere")"
cmp -s "$folder/shrub.foliage.par" "$work/elsewhere/shrub.foliage.par" || fail "Save elsewhere changed shrub.foliage.par"
grep -qxF "folder=$work/elsewhere" "$settings" || fail "the new run folder is not remembered"

# A run that outlives its window: closing asks, Yes leaves the run going;
# the next window shows it going, and Stop ends it. Four years at a time
# step of 1 s last long enough for that.
years="$work/four years of weather.txt"
cat "$year" "$year" "$year" "$year" > "$years"
key ctrl+o
window "Open a forcing"
typed "$years"
key Return
said "Forcing: $(basename "$years")"
set_time_step 1
key F5
said "Run run-[0-9-]+ started"
sleep 2
key alt+F4
sleep 1.5
key alt+y
for _ in $(seq 50); do kill -0 "$app" 2> /dev/null || break; sleep 0.2; done
kill -0 "$app" 2> /dev/null && fail "the window did not close on Yes"
wait "$app"
app=
check_stderr
long=$(grep -oE "Run run-[0-9-]+ started" "$err" | tail -1 | cut -d' ' -f2)
[ -f "$work/elsewhere/runs/$long.status" ] && fail "$long ended with its window"
err="$work/stderr.third"
start_desktop
window "canopia desktop"
said "Run folder $(literal "$work/elsewhere") .*as last time"
key ctrl+4
said "Run $long is going, started by an earlier window"
key shift+F5
said "Stopping run $long \(started by an earlier window\)"
said "Run $long stopped\."
[ "$(cat "$work/elsewhere/runs/$long.status" 2> /dev/null || echo 0)" -ge 128 ] || fail "$long was not stopped by a signal"

# A read-only folder is refused before anything is written (root writes
# everywhere: there it cannot be shown).
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$work/read-only"
  chmod a-w "$work/read-only"
  key ctrl+d
  window "Choose the run folder"
  typed "$work/read-only"
  key Return
  said "cannot be written \(permission denied\)"
  sleep 1
  key Return
  [ -z "$(ls -A "$work/read-only")" ] || fail "something was written into the read-only folder"
else
  echo "note: the read-only folder is not tried as root" >&2
fi
quit_desktop

# The parameter files: the edit kept, undone where it was undone.
grep -Eq '^_dt +30 +->' "$folder/site.par" || fail "site.par does not hold _dt 30"
[ -f "$folder/notes.txt" ] || fail "the folder lost the file it held"
[ -f "$work/config/canopia-desktop/forcings" ] && grep -qxF "$forcing" "$work/config/canopia-desktop/forcings" ||
  fail "the forcing is not in the recent list"

# The shrub's leaf area changed, the tree's did not.
[ "$(grep -Ec '^_lai[0-9]+ +4\.5 ' "$folder/shrub.foliage.par")" -eq 365 ] || fail "the shrub's leaf area is not 4.5 every day"
cmp -s "$folder/tree.foliage.par" "$work/tree.foliage.before" || fail "filling the shrub's leaf area changed tree.foliage.par"

# Two finished runs with their reports, one stopped run.
finished=0
stopped=0
for status_file in "$folder"/runs/*.status; do
  run=${status_file%.status}
  code=$(cat "$status_file")
  if [ "$code" = 0 ]; then
    finished=$((finished + 1))
    grep -q '<img' "$run/report.html" || fail "$(basename "$run"): no report"
    grep -Eq '^_dt +30 ' "$run/site.par" || fail "$(basename "$run"): ran without _dt 30"
  else
    stopped=$((stopped + 1))
    [ "$code" -ge 128 ] || fail "$(basename "$run"): stopped with status $code, not by a signal"
    grep -Eq '^_dt +1 ' "$run/site.par" || fail "$(basename "$run"): the stopped run did not have _dt 1"
    [ -s "$run.console.log" ] || fail "$(basename "$run"): its console log is empty"
    # canopia-lab's own word on the interruption reached the log.
    grep -q "interrupted" "$run.console.log" || fail "$(basename "$run"): canopia-lab's interruption message is not in the log"
  fi
done
[ "$finished" -eq 2 ] || fail "expected two finished runs, got $finished"
[ "$stopped" -eq 1 ] || fail "expected one stopped run, got $stopped"

. "$(dirname "$0")/screenshot_check.sh"
for name in start parameters results site-running compare leaf-area site; do
  check_screenshot "$shots/$name.png" "$name"
done
exit $failed
