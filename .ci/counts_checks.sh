# Sourced by .ci/counts.sh: its checks of the counts gate's runs, each a
# function that names what is wrong on standard error and returns 1. The
# tools' tests (tools/test_ci.py) run each on inputs planted with the fault
# it is there to find.

# gate_passed OUTPUT: the gate's printed lines in the file OUTPUT end with
# its verdict that it passed: a run without --gate, or one whose gate was
# not applied, prints none.
gate_passed() {
  grep -q -E '^counts gate: passed: ' "$1" && return 0
  echo "counts.sh: the counts were not gated against the baseline, or not passed: see $1" >&2
  return 1
}

# planted_failed STATUS: the gate's exit status on the planted nop is 1,
# the gate failing: 0 passed it, and 2 is a run that went wrong.
planted_failed() {
  (($1 == 1)) && return 0
  echo "counts.sh: the gate exited $1 on the planted nop, not 1" >&2
  return 1
}

# planted_called PYTHON COUNTS OUTPUT: every case the planted run counted
# (the counts report COUNTS) runs a planted loop, so the gate's lines in
# OUTPUT call each for a rise of its instructions; and both kinds of loop,
# the link moves and the traversal, are among them.
planted_called() {
  local cases kind case
  cases=$("$1" -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1]))["cases"]))' "$2") || {
    echo "counts.sh: cannot read the planted run's cases from $2" >&2; return 1; }
  for kind in '^(insert|delete)/' '^traverse/'; do
    grep -q -E "$kind" <<<"$cases" || { echo "counts.sh: the planted run counted no $kind case" >&2; return 1; }
  done
  for case in $cases; do
    grep -q -E "^$case: instructions_per_op \+" "$3" || {
      echo "counts.sh: the gate did not call $case on the planted nop for a rise of its instructions" >&2
      return 1; }
  done
}
