#!/usr/bin/env bash
# CI for comparing two palbench_micro runs as docs/micro.md says: Google
# Benchmark's compare.py (Debian's libbenchmark-tools, with SciPy for its
# U test) on two small JSON reports of the release build, and on two
# binaries it runs itself. Fails when compare.py fails or leaves a case, a
# median or a U test out. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build/release/palbench_micro
[[ -x $exe ]] || { echo "compare.sh: $exe is missing; .ci/micro.sh builds it" >&2; exit 1; }

# compare.py and SciPy installed, or installed now; where Debian cannot
# install SciPy (beside libboost1.81-dev, which CI installs), unpacked into
# build/deps/compare instead.
compare=/usr/share/benchmark/compare.py
if ! tools/install-deps compare; then
  echo "== compare.sh: SciPy unpacked beside Boost 1.81 instead"
  tools/install-deps scipy-runtime
  tools/install-deps --unpack build/deps/compare compare
  compare=build/deps/compare/usr/share/benchmark/compare.py
  export PYTHONPATH=$PWD/build/deps/compare/usr/lib/python3/dist-packages${PYTHONPATH:+:$PYTHONPATH}
fi
source .ci/python.sh
python=$(python_with scipy.stats)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
filter='^insert/(start|rand)/(pal|vector)/77/'
cases=(insert/start/pal/77 insert/start/vector/77 insert/rand/pal/77 insert/rand/vector/77)
flags=(--benchmark_filter="$filter" --benchmark_min_time=0.01 --benchmark_repetitions=3)

# check_comparison TEXT DUMP: every case has its U test over 3 against 3
# repetitions and its median, in the text and in the JSON dump.
check_comparison() {
  local text=$1 dump=$2 name
  for name in "${cases[@]}"; do
    grep -q -E "^$name/manual_time_pvalue +[0-9.]+ +[0-9.]+ +U Test, Repetitions: 3 vs 3" "$text" || {
      echo "!! compare.py printed no U test for $name:"; cat "$text"; return 1; }
    grep -q -E "^$name/manual_time_median +[-+][0-9.]+ " "$text" || {
      echo "!! compare.py printed no median for $name:"; cat "$text"; return 1; }
  done
  "$python" - "$dump" "${cases[@]}" <<'EOF'
import json, sys
rows = {row["name"]: row for row in json.load(open(sys.argv[1]))}
for case in sys.argv[2:]:
    utest = rows[case + "/manual_time"]["utest"]
    assert utest["nr_of_repetitions"] == utest["nr_of_repetitions_other"] == 3, utest
    assert 0 <= utest["time_pvalue"] <= 1, utest
EOF
}

echo "== compare.py on two JSON reports"
for run in old new; do
  "$exe" "${flags[@]}" --benchmark_out="$out/$run.json" --benchmark_out_format=json >/dev/null
done
"$python" "$compare" --no-color -a -d "$out/files.dump.json" benchmarks "$out/old.json" "$out/new.json" \
  | tee "$out/files.txt"
check_comparison "$out/files.txt" "$out/files.dump.json"

echo "== compare.py on two binaries"
"$python" "$compare" --no-color -a -d "$out/binaries.dump.json" benchmarks "$exe" "$exe" "${flags[@]}" \
  >"$out/binaries.txt"
check_comparison "$out/binaries.txt" "$out/binaries.dump.json"

echo "== compare passed"
