#!/usr/bin/env bash
# Start-up of the canopia desktop: from starting tovelwin on apps/canopia.tvl
# to the first paint of its first page (the script ends the program there),
# over RUNS starts; each run's wall time also holds the shut-down, so the
# figure bounds the time to the first paint from above. Goal: 200 ms.
#   xvfb-run -a bench/desktop_startup.sh build/host/tovelwin [RUNS]
set -eu
tovelwin=$1
runs=${2:-20}
source=$(cd "$(dirname "$0")/.." && pwd)
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  env CANOPIA_DESKTOP_EXIT_AT_PAINT=1 XDG_CONFIG_HOME="$config" TOVELWIN_LOG_STDERR=1 \
    "$tovelwin" "$source/apps/canopia.tvl" 2> /dev/null
  end=$(date +%s%N)
  times+=($(((end - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
echo "canopia desktop start to first paint and exit, $runs runs: median $median ms," \
     "min $(echo "$sorted" | head -1) ms, max $(echo "$sorted" | tail -1) ms"
