# Sourced by .ci/micro.sh: its checks of the harness's build, tests and
# report, each a function that names what is wrong on standard error and
# returns 1. micro_checks_can_fail runs each on inputs planted with the fault
# it is there to find, and fails unless every one of them fails: a check that
# cannot fail checks nothing.

# lists_devector LISTING: palbench_micro's --benchmark_list_tests lists the
# devector cases, which it measures only where Boost 1.81 is found.
lists_devector() {
  grep -q '^insert/rand/devector/' <<<"$1" && return 0
  echo "micro.sh: palbench_micro has no devector cases; see the configure status lines" >&2
  return 1
}

# ctest_has LISTING TEST...: CTest's listing of every test (ctest -N) holds
# each TEST by its whole name. A missing python3 or module only turns a test
# off, so an absent test is a failure here, not a pass.
ctest_has() {
  local listing=$1 test
  shift
  for test; do
    grep -q -E "^ *Test +#[0-9]+: $test\$" <<<"$listing" && continue
    echo "micro.sh: CTest has no $test; see the configure status lines" >&2
    return 1
  done
}

# ctest_ran_all LOG: CTest's output LOG says every test it selected ran and
# passed. CTest counts a skipped or disabled test as no failure: here every
# one must run (the browser test skips when it finds no chromium).
ctest_ran_all() {
  if grep -E '\*\*\*(Skipped|Not Run)' "$1" >&2; then
    echo "micro.sh: a test above did not run; is every group of .ci/run installed?" >&2
    return 1
  fi
  grep -q -E '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$1" && return 0
  echo "micro.sh: CTest's summary in $1 is not that of every test passed" >&2
  return 1
}

# report_has_containers PYTHON REPORT: the harness's JSON REPORT holds the
# case insert/start/C/77 of every container C its context names, and names
# at least one.
report_has_containers() {
  "$1" - "$2" <<'PY'
import json, sys
path = sys.argv[1]
try:
    report = json.load(open(path))
except (OSError, ValueError) as e:
    sys.exit(f"micro.sh: cannot read {path}: {e}")
containers = [c for c in str(report.get("context", {}).get("palbench_micro_containers", "")).split(",") if c]
if not containers:
    sys.exit(f"micro.sh: {path} names no container in its context")
names = {row.get("name") for row in report.get("benchmarks", [])}
missing = [c for c in containers if f"insert/start/{c}/77/manual_time" not in names]
if missing:
    sys.exit(f"micro.sh: {' '.join(missing)} missing from the report {path}")
PY
}

# tables_as_committed PYTHON COMMITTED FILLED PREFIX: the marked tables whose
# names start with PREFIX are the same in the page COMMITTED as in FILLED,
# the same page with its tables made from the committed results: a table
# edited by hand, or a result committed without its table made again, fails.
tables_as_committed() {
  "$1" - "$2" "$3" "$4" <<'PY'
import sys
sys.path.insert(0, "tools")
from palbench_results.tables import MARKER
committed, filled, prefix = sys.argv[1:]

def tables(path):
    try:
        text = open(path).read()
    except OSError as e:
        sys.exit(f"micro.sh: cannot read {path}: {e.strerror}")
    return {m["name"]: m["body"] for m in MARKER.finditer(text) if m["name"].startswith(prefix)}

old, new = tables(committed), tables(filled)
differ = sorted(name for name in old.keys() | new.keys() if old.get(name) != new.get(name))
if differ:
    sys.exit(f"micro.sh: {committed}: {', '.join(differ)} not as the committed results make them: "
             f"tools/results tables docs/results --into {committed}")
PY
}

# wrote FILE...: each FILE was written and is not empty.
wrote() {
  local file
  for file; do
    [[ -s $file ]] && continue
    echo "micro.sh: $file was not written, or is empty" >&2
    return 1
  done
}

# micro_checks_can_fail PYTHON: each check above passes its sound input and
# fails each planted one.
micro_checks_can_fail() {
  local python=$1 dir failed=0
  dir=$(mktemp -d)
  # expect_fail WHAT CHECK ARGS...: CHECK must fail on the input planted
  # with WHAT.
  expect_fail() {
    local what=$1
    shift
    if "$@" 2>/dev/null; then
      echo "micro_checks.sh: $1 passed $what: the check cannot fail" >&2
      failed=1
    fi
  }
  expect_pass() {
    "$@" 2>"$dir/why" && return 0
    echo "micro_checks.sh: $1 failed its sound input: $(cat "$dir/why")" >&2
    failed=1
  }

  local listed=$'insert/start/pal/77/manual_time\ninsert/rand/devector/77/manual_time'
  expect_pass lists_devector "$listed"
  expect_fail "a list without devector" lists_devector "${listed%$'\n'*}"
  expect_fail "devector at another order" lists_devector $'insert/start/devector/77/manual_time'

  local tests=$'Test project /b\n  Test   #1: micro_a\n  Test #12: tools_b\n\nTotal Tests: 2'
  expect_pass ctest_has "$tests" micro_a tools_b
  expect_fail "a test not listed" ctest_has "$tests" micro_a tools_c
  expect_fail "a test listed only as part of a longer name" ctest_has "${tests/tools_b/tools_bb}" tools_b
  expect_fail "a test listed only under a longer name" ctest_has "${tests/tools_b/xtools_b}" tools_b
  expect_fail "no listing" ctest_has "" micro_a

  local summary='100% tests passed, 0 tests failed out of 2'
  printf '1/2 Test #1: micro_a ...   Passed    0.1 sec\n2/2 Test #12: tools_b ...   Passed    0.2 sec\n\n%s\n' \
    "$summary" >"$dir/passed.log"
  expect_pass ctest_ran_all "$dir/passed.log"
  sed 's/  Passed /***Skipped /; 1q' "$dir/passed.log" >"$dir/skipped.log"
  echo "$summary" >>"$dir/skipped.log"
  expect_fail "a skipped test" ctest_ran_all "$dir/skipped.log"
  sed 's/  Passed /***Not Run (Disabled) /' "$dir/passed.log" >"$dir/disabled.log"
  expect_fail "a disabled test" ctest_ran_all "$dir/disabled.log"
  sed 's/^100% tests passed, 0 tests failed out of 2/50% tests passed, 1 tests failed out of 2/' \
    "$dir/passed.log" >"$dir/failed.log"
  expect_fail "a failed test" ctest_ran_all "$dir/failed.log"
  head -2 "$dir/passed.log" >"$dir/cut.log"
  expect_fail "a log without its summary" ctest_ran_all "$dir/cut.log"
  sed 's/out of 2$/out of 0/' "$dir/passed.log" >"$dir/none.log"
  expect_fail "a summary of no test" ctest_ran_all "$dir/none.log"

  report() {
    local containers=$1
    shift
    local rows="" name
    for name; do rows+="${rows:+,}{\"name\": \"$name\", \"real_time\": 1}"; done
    printf '{"context": {%s}, "benchmarks": [%s]}\n' "$containers" "$rows"
  }
  report '"palbench_micro_containers": "pal,vector"' insert/start/pal/77/manual_time \
    insert/start/vector/77/manual_time >"$dir/sound.json"
  expect_pass report_has_containers "$python" "$dir/sound.json"
  report '"palbench_micro_containers": "pal,vector"' insert/start/pal/77/manual_time \
    insert/start/vector/870/manual_time >"$dir/missing.json"
  expect_fail "a container missing from the report" report_has_containers "$python" "$dir/missing.json"
  report '"palbench_micro_containers": "pal,vector"' insert/start/pal/77/manual_time \
    insert/start/vector/77/manual_time_x >"$dir/longer.json"
  expect_fail "a container only under a longer name" report_has_containers "$python" "$dir/longer.json"
  report '' insert/start/pal/77/manual_time >"$dir/unnamed.json"
  expect_fail "a report whose context names no container" report_has_containers "$python" "$dir/unnamed.json"
  report '"palbench_micro_containers": ""' >"$dir/empty.json"
  expect_fail "an empty list of containers" report_has_containers "$python" "$dir/empty.json"
  head -c 20 "$dir/sound.json" >"$dir/cut.json"
  expect_fail "a report cut short" report_has_containers "$python" "$dir/cut.json"

  local table=$'<!-- micro_tables: ab-x -->\n| a |\n<!-- /micro_tables: ab-x -->\n'
  printf 'text\n%s<!-- micro_tables: other -->\nold\n<!-- /micro_tables: other -->\n' "$table" >"$dir/page.md"
  printf 'text\n%s<!-- micro_tables: other -->\nnew\n<!-- /micro_tables: other -->\n' "$table" >"$dir/made.md"
  expect_pass tables_as_committed "$python" "$dir/page.md" "$dir/made.md" ab-
  sed 's/| a |/| b |/' "$dir/made.md" >"$dir/edited.md"
  expect_fail "a table edited by hand" tables_as_committed "$python" "$dir/edited.md" "$dir/made.md" ab-
  sed '/ab-x/,/ab-x/d' "$dir/made.md" >"$dir/gone.md"
  expect_fail "a table gone from the page made" tables_as_committed "$python" "$dir/page.md" "$dir/gone.md" ab-
  expect_fail "a page missing" tables_as_committed "$python" "$dir/none.md" "$dir/made.md" ab-

  echo "image" >"$dir/image.png"
  : >"$dir/empty.png"
  expect_pass wrote "$dir/image.png"
  expect_fail "an empty file" wrote "$dir/image.png" "$dir/empty.png"
  expect_fail "a missing file" wrote "$dir/none.png"

  rm -rf "$dir"
  unset -f expect_fail expect_pass report
  return "$failed"
}
