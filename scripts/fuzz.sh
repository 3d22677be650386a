#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one
# from its committed seed corpus.
#   scripts/fuzz.sh                  every target for 20 seconds (CI)
#   scripts/fuzz.sh 600 script_fuzz  one target for 10 minutes
# New inputs go to build-fuzz/corpus/<target>/ (the committed seeds stay as
# they are); a crash, leak or hang leaves build-fuzz/artifacts/<target>-*
# and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(forcing_fuzz parameters_fuzz table_fuzz number_fuzz options_fuzz script_fuzz values_fuzz)
fi

export CC="${FUZZ_CC:-clang}" CXX="${FUZZ_CXX:-clang++}"
cmake -S . -B build-fuzz -G Ninja -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p build-fuzz/artifacts
failed=()
for target in "${targets[@]}"; do
  scratch="build-fuzz/corpus/$target"
  mkdir -p "$scratch"
  echo "== $target: ${seconds}s"
  # -timeout: one input running 10 s is a hang; the outer timeout ends a
  # fuzzer that stops answering at all.
  if ! timeout --kill-after=30 $((seconds + 120)) "build-fuzz/tests/fuzz/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$target-" \
      "$scratch" "tests/fuzz/corpus/$target" 2> "build-fuzz/$target.log"; then
    tail -n 60 "build-fuzz/$target.log"
    echo "== $target FAILED: see build-fuzz/$target.log and build-fuzz/artifacts/"
    failed+=("$target")
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)|cov:" "build-fuzz/$target.log" | tail -n 3
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Fuzz targets failed: ${failed[*]}"
  exit 1
fi
echo "All fuzz targets ran clean."
