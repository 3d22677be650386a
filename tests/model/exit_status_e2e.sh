#!/usr/bin/env bash
# The canopia program's exit statuses and what a failed run leaves behind,
# with the real program:
#   0 finished; 1 forcing unreadable (also a field without a number, out of
#   its range or that reads as NaN or infinity); 2 could not start (parameters, restart, tables that cannot be
#   created), with every table left as it was; 3 the model stopped; 4 a table
#   could not be written (a full disk), with only whole rows in the tables.
# A full disk is a small tmpfs where this may mount one (root), else skipped;
# a file-size limit (ulimit -f, its signal ignored) shows the same always.
# Usage: exit_status_e2e.sh CANOPIA FORCING
set -u
canopia=$1
forcing=$2
work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# run NAME EXPECTED_STATUS EXPECTED_LAST_TEXT canopia-arguments...
# The last text is what the run prints last (its message); "" skips that check.
run() {
  local name=$1 want=$2 text=$3; shift 3
  local out status
  out=$("$canopia" "$@" < /dev/null 2>&1)
  status=$?
  echo "$name: status $status, last line: $(tail -n 1 <<< "$out")"
  [ "$status" = "$want" ] || fail "$name: exit status $status, expected $want"
  if [ -n "$text" ] && [ "$(tail -n 1 <<< "$out")" != "$text" ]; then
    fail "$name: last line '$(tail -n 1 <<< "$out")', expected '$text'"
  fi
  if [ "$want" != 0 ] && grep -q "Finished." <<< "$out"; then fail "$name: says Finished."; fi
}

# A checksum of every file of a folder, to show that nothing changed.
snapshot() { (cd "$1" && find . -type f | sort | xargs -r sha256sum); }

# Every table ends with a whole row.
whole_rows() { # folder, case name
  local table
  for table in "$1"/*.csv; do
    [ -s "$table" ] || continue
    [ "$(tail -c 1 "$table" | od -An -c | tr -d ' ')" = '\n' ] || fail "$2: $table ends inside a row"
  done
}

site_par() { # folder, lines...
  local dir=$1; shift
  printf '%s\n' "$@" > "$dir/site.par"
}

# Success, and the forcing's own failures (status 1).
mkdir "$work/ok"
run "finished" 0 "Finished. Press any key to end." "$forcing" "$work/ok"
run "forcing missing" 1 "" "$work/none.txt" "$work/ok"
head -n 3 "$forcing" > "$work/nan.txt"
tail -n 1 "$forcing" | awk '{ $4 = "nan"; print }' >> "$work/nan.txt"
for physics in 0 1; do
  mkdir "$work/nan$physics"
  site_par "$work/nan$physics" "_physics $physics"
  run "nan air temperature, _physics $physics" 1 "" "$work/nan.txt" "$work/nan$physics"
  grep -q "^Bad air temperature value (nan) at line 4 of $work/nan.txt: " <<< "$("$canopia" "$work/nan.txt" "$work/nan$physics" < /dev/null)" ||
    fail "nan: no message naming the field, the line and the file"
done

# A value outside its quantity's range, without a number, or a stamp that is
# not a whole number: status 1, the quantity, value, line and file, and the
# output folder untouched (here: not even the parameter files are written).
# field value message-start
while read -r field value start; do
  bad="$work/bad-$field-$value.txt"
  head -n 3 "$forcing" > "$bad"
  tail -n 1 "$forcing" | awk -v f="$field" -v v="$value" '{ $f = v; print }' >> "$bad"
  mkdir "$work/untouched"
  run "forcing field $field = $value" 1 "" "$bad" "$work/untouched"
  out=$("$canopia" "$bad" "$work/untouched" < /dev/null)
  start=${start//FILE/$bad}
  [[ "$(tail -n 1 <<< "$out")" == "$start"* ]] || fail "field $field = $value: message '$(tail -n 1 <<< "$out")'"
  [ -z "$(ls -A "$work/untouched")" ] || fail "field $field = $value: the output folder was touched"
  rmdir "$work/untouched"
done <<EOF2
4 -300 Bad air temperature value (-300) at line 4 of FILE, outside -80 to 60 C:
10 -9999 Bad air pressure value (-9999) at line 4 of FILE, outside 40 to 110 kPa:
10 NA Bad air pressure value (NA) at line 4 of FILE:
5 abc Bad vapour pressure deficit value (abc) at line 4 of FILE:
11 99 Bad CO2 value (99) at line 4 of FILE, outside 100 to 3000 umol mol-1:
1 1.9 Bad day of year value at 1.9
EOF2

# A sparse file of 4 GB of zeros (no line end): refused at its first 16 MiB
# (status 1), not read into memory as one line.
if truncate -s 4G "$work/zeros.bin" 2>/dev/null; then
  mkdir "$work/zeros"
  run "4 GB without a line end" 1 "Line 1 of $work/zeros.bin is longer than 16777216 bytes: this is no forcing file." "$work/zeros.bin" "$work/zeros"
  rm -f "$work/zeros.bin"
else
  echo "4 GB without a line end: skipped (no sparse file here)"
fi

# Could not start (status 2).
mkdir "$work/par"
printf '_vmax abc\n' > "$work/par/tree.leaf.par"
run "bad parameter value" 2 "$work/par/tree.leaf.par: Bad leaf _vmax value." "$forcing" "$work/par"
touch "$work/a-file"
run "output path is a file" 2 "Failed to open $work/a-file/site.par" "$forcing" "$work/a-file"

# A link where canopia writes: status 2, the file outside untouched (a
# dangling link creates nothing).
mkdir "$work/links"
echo precious > "$work/outside.txt"
ln -s "$work/outside.txt" "$work/links/site.csv"
ln -s "$work/nowhere.par" "$work/links/tree.par"
run "linked table" 2 "$work/links/tree.par is a symbolic link, and canopia does not write through links." "$forcing" "$work/links"
rm "$work/links/tree.par"
run "linked table" 2 "$work/links/site.csv is a symbolic link, and canopia does not write through links." "$forcing" "$work/links"
[ "$(cat "$work/outside.txt")" = precious ] || fail "linked table: the file outside changed"
[ ! -e "$work/nowhere.par" ] || fail "dangling link: a file was created outside"

# One writer per folder: while another process holds the folder's lock a run
# is refused (status 2, nothing touched); a killed run leaves nothing stale.
if command -v flock > /dev/null; then
  before=$(snapshot "$work/ok")
  out=$(flock "$work/ok" "$canopia" "$forcing" "$work/ok" < /dev/null)
  status=$?
  echo "second writer: status $status, last line: $(tail -n 1 <<< "$out")"
  [ "$status" = 2 ] || fail "second writer: exit status $status, expected 2"
  [ "$(tail -n 1 <<< "$out")" = "Another canopia run is writing into $work/ok: wait until it ends or choose another folder." ] ||
    fail "second writer: message"
  [ "$(snapshot "$work/ok")" = "$before" ] || fail "second writer: files changed"
else
  echo "second writer: skipped (no flock command)"
fi
mkdir "$work/killed"
"$canopia" "$forcing" "$work/killed" < /dev/null > /dev/null &
sleep 0.2
kill -KILL $! 2>/dev/null
wait $! 2>/dev/null
run "after a killed run" 0 "Finished. Press any key to end." "$forcing" "$work/killed"

# A restart killed at any moment loses nothing: the next restart goes on
# (status 0), or, killed inside a day's flush, refuses tables that end on
# different records (status 2, canopia-lab trim cuts them back).
for delay in 0 0.002 0.005 0.01 0.02 0.05; do
  rm -rf "$work/restart"
  cp -r "$work/ok" "$work/restart"
  site_par "$work/restart" "_restart 1"
  "$canopia" "$forcing" "$work/restart" < /dev/null > /dev/null &
  sleep "$delay"
  kill -KILL $! 2>/dev/null
  wait $! 2>/dev/null
  out=$("$canopia" "$forcing" "$work/restart" < /dev/null)
  status=$?
  echo "restart killed after ${delay}s, then again: status $status, last line: $(tail -n 1 <<< "$out")"
  if [ "$status" != 0 ] && ! grep -q "^Failed to restart: .* ends on day .* but .* on day " <<< "$out"; then
    fail "restart killed after ${delay}s: the next restart says '$(tail -n 1 <<< "$out")'"
  fi
done

# The model stopped (status 3).
mkdir "$work/dt"
site_par "$work/dt" "_dt 7"
run "incompatible time step" 3 "Error: data interval and dt not compatible." "$forcing" "$work/dt"

# A torn restart table: status 2 and every file as it was.
cp -r "$work/ok" "$work/torn"
site_par "$work/torn" "_restart 1"
truncate -s -7 "$work/torn/soil.csv"
before=$(snapshot "$work/torn")
run "torn restart table" 2 "Failed to restart from $work/torn/soil.csv: its last line is incomplete." "$forcing" "$work/torn/"
[ "$(snapshot "$work/torn")" = "$before" ] || fail "torn restart table: files changed"

# A full disk, as a file-size limit: status 4, whole rows only.
for physics in 0 1; do
  mkdir "$work/limit$physics"
  site_par "$work/limit$physics" "_physics $physics"
  out=$( (trap '' XFSZ; ulimit -f 200; exec "$canopia" "$forcing" "$work/limit$physics" < /dev/null) 2>&1)
  status=$?
  echo "file-size limit, _physics $physics: status $status, last line: $(tail -n 1 <<< "$out")"
  [ "$status" = 4 ] || fail "file-size limit: exit status $status, expected 4"
  grep -q "^Failed to write $work/limit$physics/.*\.csv (File too large)$" <<< "$out" || fail "file-size limit: no message naming the file"
  whole_rows "$work/limit$physics" "file-size limit"
done

# A small tmpfs: a full disk and a read-only folder.
mkdir "$work/disk"
if mount -t tmpfs -o size=400k tmpfs "$work/disk" 2>/dev/null; then
  mounted+=("$work/disk")
  for physics in 0 1; do
    rm -rf "${work:?}/disk/"*
    site_par "$work/disk" "_physics $physics"
    run "full disk, _physics $physics" 4 "" "$forcing" "$work/disk"
    out=$("$canopia" "$forcing" "$work/disk" < /dev/null)
    grep -q "^Failed to write $work/disk/.*\.csv (No space left on device)$" <<< "$out" || fail "full disk: no message naming the file"
    whole_rows "$work/disk" "full disk"
  done
  # Read-only: the parameters are there, no table can be created.
  rm -rf "${work:?}/disk/"*
  cp "$work/ok/"*.par "$work/disk/"
  before=$(snapshot "$work/disk")
  if mount -o remount,ro "$work/disk" 2>/dev/null; then
    run "read-only folder" 2 "Failed to open $work/disk/site.csv" "$forcing" "$work/disk"
    [ "$(snapshot "$work/disk")" = "$before" ] || fail "read-only folder: files changed"
  else
    echo "read-only folder: skipped (cannot remount read-only)"
  fi
else
  echo "full disk and read-only folder: skipped (cannot mount a tmpfs here)"
fi

exit $failed
