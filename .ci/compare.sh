#!/usr/bin/env bash
# CI for comparing two palbench_micro runs as the README says, with
# tools/results compare on a small report of the release build. Each check
# is one that a fault of compare would fail:
# - the report compared with itself: every figure unchanged, exit 0;
# - the report against a copy of it with one case made twice as slow: that
#   case alone called slower, exit 1; BEFORE is a baseline saved by name, and
#   --html writes the page.
# Two runs made apart are compared unpaired, so the interval of a case's
# change follows its spread across repetitions: on a busy host three
# repetitions left a case made 1.5 times slower "unstable" (-40 % to
# +276 %). Ten repetitions and twice the time hold the planted change clear
# of any threshold up to 15 % at a spread of 40 %.
# The verdicts' statistics are tested on synthetic reports (tests/tools).
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build/release/palbench_micro
[[ -x $exe ]] || { echo "compare.sh: $exe is missing; .ci/micro.sh builds it" >&2; exit 1; }
source .ci/python.sh
source .ci/compare_checks.sh
python=$(python_with "numpy")
# The verdicts, in the order compare's tally lists them, as the tool has them.
read -r -a verdicts < <(PYTHONPATH=tools "$python" -c 'from palbench_results import verdicts; print(*verdicts.VERDICTS)')
for needed in slower unchanged; do
  [[ " ${verdicts[*]} " == *" $needed "* ]] || {
    echo "compare.sh: no verdict $needed among the tool's (${verdicts[*]})" >&2; exit 1; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export PALBENCH_BASELINES=$out/baselines
filter='^insert/(start|rand)/(pal|vector)/77/|^ratio/insert/rand/77/'
slowed=insert/start/pal/77
rounds=10
"$exe" --benchmark_filter="$filter" --benchmark_min_time=0.01 --benchmark_repetitions=$rounds \
  --benchmark_display_aggregates_only=true --benchmark_out="$out/run.json" --benchmark_out_format=json >/dev/null
holds_rounds "$python" "$out/run.json" $rounds

echo "== the run compared with itself"
status=0
"$python" tools/results compare "$out/run.json" "$out/run.json" --all >"$out/self.txt" || status=$?
cat "$out/self.txt"
self_compared "$status" "$out/self.txt"

echo "== the run against a copy with $slowed twice as slow"
"$python" - "$out/run.json" "$out/slowed.json" "$slowed" <<'PY'
import json, sys
source, target, case = sys.argv[1:]
report = json.load(open(source))
rows = [row for row in report["benchmarks"] if row["run_name"].split("/manual_time")[0] == case
        and row.get("aggregate_name") != "cv"]
assert rows, f"no row of {case} in {source}"
for row in rows:
    for key in ("real_time", "cpu_time", "ns_per_op"):
        row[key] *= 2
json.dump(report, open(target, "w"))
PY
"$python" tools/results baseline save ci-run "$out/run.json" >/dev/null
status=0
"$python" tools/results compare ci-run "$out/slowed.json" --all --html "$out/compare.html" >"$out/slowed.txt" || status=$?
cat "$out/slowed.txt"
slowdown_called "$status" "$out/slowed.txt" "$slowed"
test -s "$out/compare.html"

echo "== compare passed"
