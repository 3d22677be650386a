#!/usr/bin/env bash
# Checks the C++ files of the checkout against the house style in .clang-format.
#   scripts/format-check.sh           list every deviation; status 1 when there is any
#   scripts/format-check.sh --apply   reformat the files in place
# Needs clang-format (Debian's clang-format package, version 14 or later).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format > /dev/null; then
  echo "format-check.sh: clang-format is not installed (apt-get install clang-format)." >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--apply" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "format-check.sh: ${#files[@]} files follow .clang-format."
else
  echo "format-check.sh: files above differ from .clang-format (scripts/format-check.sh --apply reformats them)." >&2
  exit 1
fi
