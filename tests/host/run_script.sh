#!/usr/bin/env bash
# Runs tovelwin on one script and checks the outcome against the script's own
# comment lines:
#   -- expect: TEXT      TEXT must appear in the program's standard error
#   -- exit: N           the exit status (default 0)
#   -- args: WORDS       the command line instead of the script path
#                        (@DIR@ is the script's directory, @PROGRAM@ the binary)
# Toolkit assertions (reported on standard error) always fail the test.
set -u
program=$1
script=$2
dir=$(cd "$(dirname "$script")" && pwd)

expected_exit=$(sed -n 's/^-- exit: *//p' "$script" | head -1)
expected_exit=${expected_exit:-0}
args_line=$(sed -n 's/^-- args: *//p' "$script" | head -1)
if [ -n "$args_line" ]; then
  args_line=${args_line//@DIR@/$dir}
  args_line=${args_line//@PROGRAM@/$program}
  read -r -a args <<< "$args_line"
else
  args=("$script")
fi

err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$program" "${args[@]}" 2>"$err"
status=$?
cat "$err" >&2

failed=0
if [ "$status" -ne "$expected_exit" ]; then
  echo "FAIL: exit status $status, expected $expected_exit" >&2
  failed=1
fi
if grep -q "assertion" "$err"; then
  echo "FAIL: the toolkit reported an assertion" >&2
  failed=1
fi
while IFS= read -r want; do
  if ! grep -qF -- "$want" "$err"; then
    echo "FAIL: standard error lacks: $want" >&2
    failed=1
  fi
done < <(sed -n 's/^-- expect: //p' "$script")
exit $failed
