#!/usr/bin/env bash
# CI for the nanosecond harness: builds palbench_micro in the release preset,
# runs its report check and the tools' tests there (the report page in
# headless Chromium among them), tools/results' charts, tables and report on
# a real (tiny) report, and the comparison of two runs (.ci/compare.sh).
# Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# .ci/run installs these; without them the harness is not even configured.
# The report's (plotly.js, chromium) are installed here where it has not.
tools/install-deps report
tools/install-deps --check micro boost charts report

# tools/results runs with any python3 that has these.
source .ci/python.sh
python=$(python_with "numpy, matplotlib, plotly")

echo "== palbench_micro (release)"
cmake --preset release
cmake --build --preset release --target palbench_micro micro_tests

# With Boost 1.81 installed, devector is among the cases measured.
listed=$(build/release/palbench_micro --benchmark_list_tests)
grep -q '^insert/rand/devector/' <<<"$listed" || {
  echo "micro.sh: palbench_micro has no devector cases; see the configure status lines" >&2
  exit 1
}

echo "== its unit tests, its report check and the tools' tests"
build/release/tests/micro/micro_tests
log=$(mktemp)
ctest --test-dir build/release -R '^micro_|^tools_' --output-on-failure --no-tests=error | tee "$log"
# All must have run: a missing python3 or module only turns them off.
for test in micro_json_report tools_results tools_report_browser tools_install_deps; do
  listed=$(ctest --test-dir build/release -N -R "^$test\$")
  grep -q 'Total Tests: 1' <<<"$listed" || {
    echo "micro.sh: CTest has no $test; see the configure status lines" >&2
    exit 1
  }
done
# CTest counts a skipped test as no failure: here every one must run (the
# browser test skips when it finds no chromium).
if grep -E '\*\*\*Skipped' "$log" >&2; then
  echo "micro.sh: a test above was skipped; is every group of .ci/run installed?" >&2
  exit 1
fi
rm -f "$log"

echo "== tools/results charts, tables and report on a real report"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/palbench_micro \
  --benchmark_filter='^insert/start/[a-z_]+/(77|870)/|^sweep/insert_start/[a-z_]+/77/n:(64|128)/|^ratio/insert/(start|rand)/(77|870)/' \
  --benchmark_min_time=0.01 --benchmark_out="$out/micro.json" --benchmark_out_format=json >/dev/null
# Every container the harness names in its report's context.
containers=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["context"]["palbench_micro_containers"].replace(",", " "))' "$out/micro.json")
for container in $containers; do
  grep -q "\"insert/start/$container/77/manual_time\"" "$out/micro.json" ||
    { echo "micro.sh: $container is missing from the report" >&2; exit 1; }
done
"$python" tools/results charts "$out/micro.json" --out "$out/img" --summary
test -s "$out/img/micro_insert_start.png"
test -s "$out/img/micro_sweep_start.png"
test -s "$out/img/micro_ratio_insert.png"
# Every table marked in the docs has a generator, and runs on a real report.
mkdir "$out/results"
cp "$out/micro.json" "$out/results/micro_batches.json"
grep -q '"ratio/' "$out/micro.json" && cp "$out/micro.json" "$out/results/micro_ratio.json"
# The counts table is made from the committed counts baseline.
cp docs/results/micro_counts.json "$out/results/"
cp docs/micro.md "$out/micro.md"
"$python" tools/results tables "$out/results" --into "$out/micro.md"
"$python" tools/results report "$out/micro.json" --out "$out/report/report.html" --screenshot "$out/report/report.png"
test -s "$out/report/report.png"

.ci/compare.sh

echo "== micro passed"
