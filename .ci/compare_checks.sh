# Sourced by .ci/compare.sh: its checks of compare's two runs, each a
# function that names what is wrong on standard error and returns 1. The
# tools' tests (tools/test_ci.py) run each on inputs planted with the fault
# it is there to find. They need `verdicts`, the tool's verdicts in the order
# its tally lists them (compare.sh reads them from the tool).

# tally WORD=COUNT...: the regex of compare's tally line with those counts,
# every other verdict at 0.
tally() {
  local word given count parts=()
  for word in "${verdicts[@]}"; do
    count=0
    for given; do [[ ${given%%=*} == "$word" ]] && count=${given#*=}; done
    parts+=("$count $word")
  done
  local joined
  printf -v joined '%s, ' "${parts[@]}"
  echo " ${joined%, }\$"
}

# holds_rounds PYTHON REPORT N: the harness's REPORT holds N repetitions
# (rounds) of each of its cases, the ratio family's among them: fewer would
# leave the intervals below wider than the checks allow for.
holds_rounds() {
  "$1" - "$2" "$3" <<'PY'
import collections, json, sys
path, rounds = sys.argv[1], int(sys.argv[2])
try:
    rows = json.load(open(path))["benchmarks"]
except (OSError, ValueError, KeyError, TypeError) as e:
    sys.exit(f"compare.sh: cannot read {path}: {e}")
counted = collections.Counter(r.get("run_name") for r in rows if r.get("run_type") == "iteration")
if not any(name.startswith("ratio/") for name in counted):
    sys.exit(f"compare.sh: {path} holds no case of the ratio family")
short = {name: n for name, n in counted.items() if n != rounds}
if short:
    sys.exit(f"compare.sh: {path} holds other than {rounds} rounds of {short}")
PY
}

# self_compared STATUS OUTPUT: compare of a run with itself exited 0 and
# called every figure unchanged (OUTPUT, its printed lines).
self_compared() {
  (($1 == 0)) || { echo "compare.sh: a run compared with itself exited $1, not 0" >&2; return 1; }
  grep -q -E "$(tally 'unchanged=[1-9][0-9]*')" "$2" && return 0
  echo "compare.sh: a run compared with itself is not unchanged in every figure" >&2
  return 1
}

# slowdown_called STATUS OUTPUT CASE: compare against a copy with CASE made
# slower exited 1 and called CASE alone slower, every other figure unchanged.
slowdown_called() {
  (($1 == 1)) || { echo "compare.sh: a planted slowdown exited $1, not 1" >&2; return 1; }
  grep -q -E "^slower +$3 ns/op" "$2" || {
    echo "compare.sh: the planted slowdown of $3 is not called slower" >&2; return 1; }
  grep -q -E "$(tally slower=1 'unchanged=[1-9][0-9]*')" "$2" && return 0
  echo "compare.sh: a case that did not change is called other than unchanged" >&2
  return 1
}
