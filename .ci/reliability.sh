#!/usr/bin/env bash
# Reliability checks: builds the libFuzzer targets with clang++, runs each for
# a bounded time on a scratch copy of its committed seed corpus, shows that
# the PAL's fuzzer finds a fault planted in a copy of the tree, then runs the
# whole program, optimised and debug builds, under valgrind memcheck. Any
# finding or error fails the run.
#
# FUZZ_SECONDS sets each target's time (default 30); CMAKE_BUILD_PARALLEL_LEVEL
# the build jobs (default: every core this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/tree.sh

fuzz_seconds=${FUZZ_SECONDS:-30}
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# cmake and g++, clang++ with its libFuzzer runtime (Debian ships it apart,
# in libclang-rt-14-dev) and valgrind, from the one list (tools/packages.txt).
tools/install-deps build fuzz memcheck

echo "== fuzz targets: configure and build (build/fuzz)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$build_jobs"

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
# Without -len_control=0 libFuzzer grows the length limit by itself and, in a
# run this short, never lets an input reach its hundredth step.
run_fuzzer fuzz_pal fuzz/corpus/pal -max_len=301 -len_control=0

echo "== the PAL's fuzzer finds a fault planted in erase"
# A copy of the tree whose erase never parks the erased node: the fuzzer
# must find it from its corpus, or a run that passes proves nothing.
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
copy_tree "$planted"
park='std::memcpy(high, &erased, sizeof erased);'
[[ $(grep -cF "$park" "$planted/pal/pal.hpp") == 1 ]] || {
  echo "!! pal/pal.hpp no longer parks the erased node as the plant expects; change the plant with it"; exit 1; }
grep -vF "$park" pal/pal.hpp >"$planted/pal/pal.hpp"
cmake -S "$planted" --preset fuzz >/dev/null
cmake --build "$planted/build/fuzz" --target fuzz_pal -j "$build_jobs" >/dev/null
mkdir "$planted/corpus"
cp -R fuzz/corpus/pal/. "$planted/corpus/"
status=0
"$planted/build/fuzz/fuzz_pal" -max_total_time=60 -max_len=301 -len_control=0 -artifact_prefix="$planted/" \
  "$planted/corpus" >"$planted/log" 2>&1 || status=$?
if ((status == 0)); then
  echo "!! fuzz_pal ran 60 s on a PAL whose erase loses its node and found nothing"
  tail -n 20 "$planted/log"
  exit 1
fi
grep -m1 -E 'ERROR: libFuzzer|SUMMARY' "$planted/log"

# Each workload's PAL lives in one frame on the 10,000,000-byte workload
# thread's stack: the frame limit, and why, are in valgrind.sh.
source .ci/valgrind.sh
memcheck_can_fail
# Both builds: the optimised one is what users run, the debug one keeps the
# container's assertions.
for preset in release debug; do
  echo "== whole program under valgrind memcheck (build/$preset/palbench)"
  # Configured already by the earlier suites as a rule; brought up to date here.
  [[ -f build/$preset/CMakeCache.txt ]] || cmake --preset "$preset"
  cmake --build "build/$preset" --target palbench workload_tests -j "$build_jobs"
  memcheck_whole_program "build/$preset"
done

echo "== reliability checks passed"
