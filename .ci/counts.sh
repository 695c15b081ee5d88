#!/usr/bin/env bash
# CI gate on deterministic counts: builds palbench_micro in the release
# preset, counts the committed baseline's cases under callgrind and fails
# when an instruction or miss count per operation of the PAL or of a floor
# rose more than 1 % over docs/results/micro_counts.json. Made with another
# toolchain than the baseline's, the counts are reported, not gated.
#
#   .ci/counts.sh            with as many jobs as CPUs
#   COUNTS_JOBS=2 .ci/counts.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# .ci/run installs these; Boost's peers are reported only, so a build without
# them is still gated.
tools/install-deps --check micro memcheck

echo "== palbench_micro (release) for the counts"
cmake --preset release >/dev/null
cmake --build --preset release --target palbench_micro

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== counts against docs/results/micro_counts.json"
tools/results counts --baseline-set --exe build/release/palbench_micro --jobs "${COUNTS_JOBS:-$(nproc)}" \
  --out "$out/counts.json" --gate docs/results/micro_counts.json
