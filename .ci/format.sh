#!/usr/bin/env bash
# Fails when a C++ file of the source tree differs from what .clang-format
# makes of it, or when the check passes a sample it must fail. The files are found in the tree itself, so that the check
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

# The one check, run the same on the sample below and on the tree.
check() { clang-format --dry-run --Werror "$@"; }

# A check that cannot fail checks nothing: a sample laid out as the tree's
# code but indented by two spaces (.clang-format says four) must fail it. It
# is read as a file of the tree, so that the tree's .clang-format applies.
if check --assume-filename=micro/format_sample.cpp 2>/dev/null <<<$'int main() {\n  return 0;\n}'; then
  echo "format.sh: clang-format passed a misformatted sample: the check cannot fail" >&2
  exit 1
fi

check "${files[@]}"
echo "== format: ${#files[@]} files clean"
