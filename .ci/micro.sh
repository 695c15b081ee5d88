#!/usr/bin/env bash
# CI for the nanosecond harness: builds palbench_micro in the release preset,
# runs its report check and the chart tool's unit test there, the chart tool
# on a real (tiny) report, and the comparison of two runs (.ci/compare.sh).
# Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# .ci/run installs these; without them the harness is not even configured.
tools/install-deps --check micro boost charts

# The chart tool runs with any python3 that has matplotlib.
source .ci/python.sh
python=$(python_with matplotlib)

echo "== palbench_micro (release)"
cmake --preset release
cmake --build --preset release --target palbench_micro micro_tests

# With Boost 1.81 installed, devector is among the cases measured.
listed=$(build/release/palbench_micro --benchmark_list_tests)
grep -q '^insert/rand/devector/' <<<"$listed" || {
  echo "micro.sh: palbench_micro has no devector cases; see the configure status lines" >&2
  exit 1
}

echo "== its report check and the chart tool's unit test"
build/release/tests/micro/micro_tests
ctest --test-dir build/release -R '^micro_' --output-on-failure --no-tests=error
# Both must have run: a missing python3 or matplotlib only turns them off.
for test in micro_json_report micro_chart_tool; do
  listed=$(ctest --test-dir build/release -N -R "^$test\$")
  grep -q 'Total Tests: 1' <<<"$listed" || {
    echo "micro.sh: CTest has no $test; see the configure status lines" >&2
    exit 1
  }
done

echo "== chart tool and tables on a real report"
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
"$python" tools/plot_micro.py "$out/micro.json" --out "$out/img" --summary
test -s "$out/img/micro_insert_start.png"
test -s "$out/img/micro_sweep_start.png"
test -s "$out/img/micro_ratio_insert.png"
# Every table marked in the docs has a generator, and runs on a real report.
mkdir "$out/results"
cp "$out/micro.json" "$out/results/micro_batches.json"
grep -q '"ratio/' "$out/micro.json" && cp "$out/micro.json" "$out/results/micro_ratio.json"
cp docs/micro.md "$out/micro.md"
"$python" tools/micro_tables.py "$out/results" --into "$out/micro.md"

.ci/compare.sh

echo "== micro passed"
