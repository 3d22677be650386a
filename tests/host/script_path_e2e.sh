#!/usr/bin/env bash
# How tovelwin finds its script, with the real program:
#   started as NAME.EXE (any case) it runs NAME.tvl beside it;
#   started as NAME (no ".exe", as Linux programs are) it runs NAME.tvl when that exists;
#   an argument ending in .exe runs the .tvl of the same name.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script() { # file, message
  cat > "$1" <<TVL
function onFrame(event) if event == "timer" then wxmsg("$2") wxexit() end end
wxframe():evth("onFrame")
wxframe():timer(20)
TVL
}

failed=0
check() { # expected message, command...
  local want=$1; shift
  local out
  out=$("$@" 2>&1)
  if ! grep -qF "Tovel: $want" <<< "$out"; then
    echo "FAIL: $* did not run the script that says '$want':" >&2
    echo "$out" >&2
    failed=1
  fi
}

ln -s "$program" "$work/VIEWER.Exe"
script "$work/VIEWER.tvl" "upper-case exe"
check "upper-case exe" "$work/VIEWER.Exe"

ln -s "$program" "$work/viewer"
script "$work/viewer.tvl" "beside the program"
check "beside the program" "$work/viewer"

script "$work/other.tvl" "argument with exe"
check "argument with exe" "$program" "$work/other.exe"

script "$work/named.tvl" "named script"
check "named script" "$program" "$work/named.tvl" ignored arguments

exit $failed
