#!/usr/bin/env bash
# CI for the nanosecond harness: builds palbench_micro in the release preset,
# runs its report check there, the chart tool's unit test, and the chart tool
# on a real (tiny) report. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's python3 carries matplotlib; the python3 first on PATH may not.
PYTHON=/usr/bin/python3

# .ci/run installs these; without them the harness is not even configured.
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in libbenchmark-dev libboost-dev python3-matplotlib; do
  have_pkg "$pkg" || { echo "micro.sh: Debian package $pkg is missing" >&2; exit 1; }
done

echo "== palbench_micro (release)"
cmake --preset release
cmake --build --preset release --target palbench_micro -j "$(nproc)"

echo "== its report check"
ctest --test-dir build/release -R '^micro_' --output-on-failure --no-tests=error

echo "== chart tool: unit test"
"$PYTHON" -m unittest discover -s tools -p 'test_*.py' -v

echo "== chart tool on a real report"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/palbench_micro --benchmark_filter='^insert/start/[a-z_]+/(77|870)/|^sweep/insert_start/[a-z_]+/77/n:(64|128)/' \
  --benchmark_min_time=0.01 --benchmark_out="$out/micro.json" --benchmark_out_format=json >/dev/null
"$PYTHON" tools/plot_micro.py "$out/micro.json" --out "$out/img" --summary
test -s "$out/img/micro_insert_start.png"
test -s "$out/img/micro_sweep_start.png"

echo "== micro passed"
