#!/usr/bin/env bash
# Reliability checks: builds the libFuzzer targets with clang++, runs each for
# a bounded time on a scratch copy of its committed seed corpus, then runs the
# whole program, optimised and debug builds, under valgrind memcheck. Any
# finding or error fails the run.
#
# FUZZ_SECONDS sets each target's time (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-30}

missing=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_cmd cmake || missing+=(cmake)
have_cmd clang++ || missing+=(clang)
have_cmd valgrind || missing+=(valgrind)
# libFuzzer itself ships in the compiler-rt package, not with clang.
if have_cmd clang++; then
  [[ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]] || missing+=(libclang-rt-14-dev)
else
  missing+=(libclang-rt-14-dev)
fi
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== fuzz targets: configure and build (build/fuzz)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

# run_fuzzer NAME CORPUS [libFuzzer options...]
# The committed corpus is copied, so the run's new inputs never land in the
# source tree; a crashing input is kept in build/fuzz/findings/NAME/.
run_fuzzer() {
  local name=$1 corpus=$2
  shift 2
  local work=build/fuzz/runs/$name findings=build/fuzz/findings/$name
  rm -rf "$work" "$findings"
  mkdir -p "$work/corpus" "$findings"
  cp -R "$corpus/." "$work/corpus/"
  echo "== fuzzing $name for ${fuzz_seconds} s ($(ls "$work/corpus" | wc -l) seeds)"
  local status=0
  "build/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$work/corpus" >"$work/log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::number_of_executed_units)' "$work/log" || true
  if ((status != 0)); then
    echo "!! $name found a problem (exit $status); its report:"
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|RELOAD)' "$work/log" | tail -n 60
    echo "!! reproduce with: build/fuzz/$name $findings/<crash file>"
    ls -l "$findings"
    return 1
  fi
  # A run that executed nothing proves nothing.
  grep -q -E '^Done [1-9][0-9]* runs' "$work/log" || {
    echo "!! $name ran no input"
    tail -n 20 "$work/log"
    return 1
  }
}

run_fuzzer fuzz_command_line fuzz/corpus/command_line -dict=fuzz/command_line.dict
# Longer inputs than 1 + 3 * MAX_STEPS bytes would only carry ignored steps.
run_fuzzer fuzz_pal fuzz/corpus/pal -max_len=301

# Each workload's PAL (2 MB) lives in one frame on the 10,000,000-byte
# workload thread's stack. valgrind takes a stack-pointer move larger than
# --max-stackframe (2 MB by default) for a switch to another stack and then
# misreports every access in that frame, so the limit is set to twice the PAL.
# Both builds: the optimised one is what users run, the debug one keeps the
# container's assertions.
for preset in release debug; do
  exe=build/$preset/palbench
  echo "== whole program under valgrind memcheck ($exe)"
  # Configured already by the earlier suites as a rule; brought up to date here.
  [[ -f build/$preset/CMakeCache.txt ]] || cmake --preset "$preset"
  cmake --build "build/$preset" --target palbench -j "$(nproc)"
  for op in insert delete; do
    out=build/$preset/valgrind-$op.out
    echo "-- valgrind $exe 1 end $op"
    valgrind -q --error-exitcode=97 --max-stackframe=4000000 --track-origins=yes --leak-check=full \
      "$exe" 1 end "$op" >"$out" || {
      echo "!! memcheck reported errors (or palbench failed) for $exe 1 end $op"
      exit 1
    }
    # The run must also have produced the whole report: nine record sizes.
    reports=$(grep -c '^Avg time for PAL' "$out" || true)
    if [[ $reports -ne 9 ]]; then
      echo "!! $exe 1 end $op printed $reports of 9 report blocks:"
      cat "$out"
      exit 1
    fi
  done
done

echo "== reliability checks passed"
