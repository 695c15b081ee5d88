#!/usr/bin/env bash
# CI for comparing two palbench_micro runs as the README says, with
# tools/results compare on two small reports of the release build: a run
# compared with itself is unchanged in every figure and exits 0; two runs
# exit 0 or 1 (never 2) with a verdict for every case and every ratio to the
# PAL; a baseline saved by name stands for BEFORE; --html writes the page.
# The verdicts themselves are tested on synthetic reports (tests/tools).
# Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build/release/palbench_micro
[[ -x $exe ]] || { echo "compare.sh: $exe is missing; .ci/micro.sh builds it" >&2; exit 1; }
source .ci/python.sh
python=$(python_with "numpy, plotly")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export PALBENCH_BASELINES=$out/baselines
filter='^insert/(start|rand)/(pal|vector)/77/|^ratio/insert/rand/77/'
cases=(insert/start/pal/77 insert/start/vector/77 insert/rand/pal/77 insert/rand/vector/77 ratio/insert/rand/77)
flags=(--benchmark_filter="$filter" --benchmark_min_time=0.01 --benchmark_repetitions=3
       --benchmark_display_aggregates_only=true)

for run in old new; do
  "$exe" "${flags[@]}" --benchmark_out="$out/$run.json" --benchmark_out_format=json >/dev/null
done

echo "== a run compared with itself"
"$python" tools/results compare "$out/old.json" "$out/old.json" --all >"$out/self.txt"
cat "$out/self.txt"
grep -q -E ' 0 faster, 0 slower, [0-9]+ unchanged, 0 unstable' "$out/self.txt" || {
  echo "compare.sh: a run compared with itself is not unchanged in every figure" >&2; exit 1; }

echo "== two runs, the first saved as a baseline"
"$python" tools/results baseline save ci-old "$out/old.json" >/dev/null
status=0
"$python" tools/results compare ci-old "$out/new.json" --all --html "$out/compare.html" >"$out/two.txt" || status=$?
cat "$out/two.txt"
((status == 0 || status == 1)) || { echo "compare.sh: compare exited $status" >&2; exit 1; }
for name in "${cases[@]}"; do
  grep -q -E "^(faster|slower|unchanged|unstable) +$name " "$out/two.txt" || {
    echo "compare.sh: no verdict for $name" >&2; exit 1; }
done
grep -q -E "^(faster|slower|unchanged|unstable) +ratio/insert/rand/77 vector / PAL" "$out/two.txt" || {
  echo "compare.sh: no verdict for the ratio family's vector / PAL" >&2; exit 1; }
test -s "$out/compare.html"

echo "== compare passed"
