#!/usr/bin/env bash
# CI gate on deterministic counts: builds palbench_micro in the release
# preset, counts the committed baseline's cases under callgrind and fails
# when an instruction count per operation of the PAL or of a floor rose more
# than 1 %, or a miss count more than 1 % and half a miss per operation,
# over docs/results/micro_counts.json. A baseline it cannot gate against
# (another toolchain, valgrind or geometry) fails the run. Then it shows
# that the gate can fail:
# a copy of the tree with a nop planted in the PAL's link loops and in its
# traversal must fail it.
#
#   .ci/counts.sh            with as many jobs as CPUs
#   COUNTS_JOBS=2 .ci/counts.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/tree.sh
source .ci/counts_checks.sh

# .ci/run installs these; Boost's peers are reported only, so a build without
# them is still gated.
tools/install-deps --check micro memcheck
jobs=${COUNTS_JOBS:-$(nproc)}

echo "== palbench_micro (release) for the counts"
cmake --preset release >/dev/null
cmake --build --preset release --target palbench_micro

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== counts against docs/results/micro_counts.json"
tools/results counts --baseline-set --exe build/release/palbench_micro --jobs "$jobs" \
  --out "$out/counts.json" --gate docs/results/micro_counts.json | tee "$out/gate.txt"
gate_passed "$out/gate.txt"

echo "== the gate fails on a nop planted in the PAL's link loops and traversal"
# The copy is of the working tree as it is, without its builds.
tree=$out/planted
mkdir "$tree"
copy_tree "$tree"
python3 .ci/plant_nop.py "$tree"
cmake -S "$tree" --preset release >/dev/null
cmake --build "$tree/build/release" --target palbench_micro -j "$jobs" >/dev/null
planted='^((insert|delete)/(start|rand)/(pal|floor_links)|traverse/[a-z]+/pal)/(77|435|870)$'
status=0
tools/results counts --filter "$planted" --exe "$tree/build/release/palbench_micro" --jobs "$jobs" \
  --out "$out/planted.json" --gate docs/results/micro_counts.json >"$out/planted.txt" || status=$?
cat "$out/planted.txt"
planted_failed "$status"
planted_called python3 "$out/planted.json" "$out/planted.txt"
echo "== counts passed"
