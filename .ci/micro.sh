#!/usr/bin/env bash
# CI for the nanosecond harness: builds palbench_micro in the release preset,
# runs its report check and the tools' tests there (the report page in
# headless Chromium among them), tools/results' charts, tables and report on
# a real (tiny) report, and the comparison of two runs (.ci/compare.sh).
# Any failure fails the run. Its checks (.ci/micro_checks.sh) first show
# that each fails on an input planted with its fault.
set -euo pipefail
cd "$(dirname "$0")/.."

# .ci/run installs these; without them the harness is not even configured.
# The report's (Chart.js, chromium) are installed here where it has not.
tools/install-deps report
tools/install-deps --check micro boost charts report

# tools/results runs with any python3 that has these.
source .ci/python.sh
python=$(python_with "numpy, matplotlib")
source .ci/micro_checks.sh
micro_checks_can_fail "$python"

echo "== palbench_micro (release)"
cmake --preset release
cmake --build --preset release --target palbench_micro micro_tests

# With Boost 1.81 installed, devector is among the cases measured.
lists_devector "$(build/release/palbench_micro --benchmark_list_tests)"

echo "== its unit tests, its report check and the tools' tests"
build/release/tests/micro/micro_tests
log=$(mktemp)
ctest --test-dir build/release -R '^micro_|^tools_' --output-on-failure --no-tests=error | tee "$log"
ctest_has "$(ctest --test-dir build/release -N)" micro_json_report tools_results tools_report_browser tools_install_deps \
  tools_ci
ctest_ran_all "$log"
rm -f "$log"

echo "== tools/results charts, tables and report on a real report"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/palbench_micro \
  --benchmark_filter='^insert/start/[a-z_]+/(77|870)/|^ratio/insert/(start|rand)/(77|870)/' \
  --benchmark_min_time=0.01 --benchmark_out="$out/micro.json" --benchmark_out_format=json >/dev/null
# The ratio family at a count past the PAL's capacity at 870 bytes, whose
# cells rank the rest.
build/release/palbench_micro --benchmark_filter='^ratio/insert/start/(77|870)/' --palbench_count=3000 \
  --palbench_batches=1 --benchmark_out="$out/count.json" --benchmark_out_format=json >/dev/null
# Every container the harness names in its report's context.
report_has_containers "$python" "$out/micro.json"
"$python" tools/results charts "$out/micro.json" --out "$out/img" --summary
wrote "$out/img/micro_insert_start.png" "$out/img/micro_ratio_insert.png"
# Every table marked in the docs has a generator, and runs on a real report.
mkdir "$out/results"
cp "$out/micro.json" "$out/results/micro_batches.json"
grep -q '"ratio/' "$out/micro.json" && cp "$out/micro.json" "$out/results/micro_ratio.json"
# The counts table is made from the committed counts baseline, the
# trade-off table from the committed run of every family (the tiny report
# above has no traversal, access, mix or memory cases), the decision table
# from a committed decision run (the tiny report is of one process), the
# ab tables from the committed results of ab.
cp docs/results/micro_counts.json docs/results/micro_life.json docs/results/micro_decision.json \
  docs/results/ab_*.json "$out/results/"
# Every page of the docs that marks a table.
for page in $(grep -l '^<!-- micro_tables: ' docs/*.md); do
  cp "$page" "$out/${page##*/}"
  "$python" tools/results tables "$out/results" --into "$out/${page##*/}"
  # The ab tables come from the committed results alone, so they must
  # come out as committed.
  tables_as_committed "$python" "$page" "$out/${page##*/}" ab-
done
"$python" tools/results report "$out/micro.json" "$out/count.json" --out "$out/report/report.html" \
  --screenshot "$out/report/report.png"
wrote "$out/report/report.png"
# The page has the cells of the count, the PAL out of those it cannot hold.
grep -q 'data-count="3000"' "$out/report/report.html"
grep -q 'holds: PAL ≤ 2,283' "$out/report/report.html"

.ci/compare.sh

echo "== builds in two code layouts, and ab over them"
# One compile and two links (about a minute): the layouts differ only in
# where the functions lie, the link sweeps keep their 64-byte alignment in
# both, and ab takes the folders.
tools/install-deps --check layouts
layouts=build/ci-layouts
"$python" tools/results builds . --layouts 2 --out "$layouts"
sweep() {
  nm -C "$layouts/layout-$1/palbench_micro" | awk '/ palbench::links::sweeps::upTopDown\(/ {print $1}'
}
first=$(sweep 1) second=$(sweep 2)
if [[ -z $first || $first == "$second" ]]; then
  echo "micro.sh: the two layouts put upTopDown at ${first:-no address} and ${second:-no address}" >&2
  exit 1
fi
for address in "$first" "$second"; do
  if (( 16#$address % 64 != 0 )); then
    echo "micro.sh: upTopDown at $address, off its 64-byte alignment" >&2
    exit 1
  fi
done
said=$("$python" tools/results ab "$layouts" "$layouts" --filter '^insert/start/pal/77$' --processes 4 --chunk 1 \
  --budget 0)
if ! grep -q "in 4 slots over 2 build pairs" <<<"$said"; then
  echo "micro.sh: ab over two layouts a side did not run its slots over both pairs:" >&2
  echo "$said" >&2
  exit 1
fi

echo "== micro passed"
