#!/usr/bin/env bash
# Fails when a C++ file of the source tree differs from what .clang-format
# makes of it. The files are found in the tree itself, so that the check
# runs the same in a clone and in an unpacked copy without .git (and without
# git installed); build trees and hidden folders are not the project's.
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find . \( -path ./build -o -path './.*' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)
# A check that found nothing to check has checked nothing.
((${#files[@]})) || { echo "format.sh: no C++ sources found" >&2; exit 1; }
clang-format --dry-run --Werror "${files[@]}"
echo "== format: ${#files[@]} files clean"
