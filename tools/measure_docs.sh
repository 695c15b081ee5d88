#!/usr/bin/env bash
# Re-measures what docs/micro_results.md shows, and regenerates its charts, tables
# and the README's screenshot of the report: builds the release harness,
# runs the batches, the ratio family and the decision RUNS times,
# each pinned to the one CPU CPU, records each command's wall time in
# docs/results/micro_walltimes.json, writes the reports (with every
# repetition) to docs/results/, the charts to docs/img/, the tables into
# the pages of docs/ that mark them (docs/micro_results.md) and the report
# page's screenshots to docs/img/report.png and report_800.png (the page of
# the batches and the decision runs of both word sizes). COMMANDS names the
# commands to run (default: the three above and decision_x86); the reports
# and wall times of the others are kept. The command
# `alignment` builds the harness a second time without the loop alignment
# (in build/noalign) and runs the ratio family's start and random orders
# once in each build. The command `life` runs the trade-off table's cases
# (insertion and deletion at random positions, traversal, access, the
# editor mix) in 5 fresh processes with tools/results run, into
# micro_life.json. The command `decision` runs `tools/results run
# --decision` RUNS times, into micro_decision.json, micro_decision_run2.json,
# ..., and `tools/results run --life` once, into micro_decision_life.json.
# The command `counts` runs the decision at each element count of COUNTS
# (default "256 20000") RUNS times, into micro_decision_n256.json,
# micro_decision_n256_run2.json, ... The command `decision_x86` runs
# --decision once with the 32-bit x86 harness (the linux-x86 preset, built
# here), into micro_decision_x86.json. The command `resume` runs the
# decision of seed 32 whole (micro_resume_whole.json), then again killed
# with SIGKILL once 5 of its processes are done, and resumed
# (micro_resume_resumed.json): the wall times of the three are what a
# resume saves. The command `ab` makes builds in 8 code layouts of this
# tree (seeds 1-8 and 9-16), of a byte copy, and of the tree with 3 and 16
# `nop`s planted in its link loops (.ci/plant_nop.py), and one release
# build of the tree, of a byte copy of it and of the trees with 1 and 3
# `nop`s, all in build/ab-docs, then runs the ab comparisons the docs
# publish into ab_*.json (tools/results ab --result; tables.AB_RUNS names
# them): about 70 minutes.
#
#   tools/measure_docs.sh                 # the last CPU this shell may use, RUNS=2
#   CPU=12 RUNS=3 tools/measure_docs.sh
#   COMMANDS=ratio tools/measure_docs.sh  # only the ratio family again
#   COMMANDS=alignment tools/measure_docs.sh
#   COMMANDS=life tools/measure_docs.sh
#   COMMANDS=decision tools/measure_docs.sh
#   COMMANDS=counts COUNTS=20000 tools/measure_docs.sh
#   COMMANDS=decision_x86 tools/measure_docs.sh
#   COMMANDS=ab tools/measure_docs.sh
#
# The build runs on BUILD_CPUS (every CPU this shell may use) with JOBS (6)
# jobs. Keep other work off CPU while it runs; say in the docs how busy the
# host was.
set -euo pipefail
cd "$(dirname "$0")/.."

# The CPUs this shell may run on, as taskset -c reads them ("0-11,14").
allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
CPU=${CPU:-${allowed##*[,-]}}
RUNS=${RUNS:-2}
COMMANDS=${COMMANDS:-batches ratio decision decision_x86}
COUNTS=${COUNTS:-256 20000}
BUILD_CPUS=${BUILD_CPUS:-$allowed}
JOBS=${JOBS:-6}
PYTHON=/usr/bin/python3  # Debian's, with numpy and matplotlib
results=docs/results
exe=build/release/palbench_micro

taskset -c "$BUILD_CPUS" cmake --preset release >/dev/null
taskset -c "$BUILD_CPUS" cmake --build --preset release --target palbench_micro -j "$JOBS"
mkdir -p "$results"

# The README's commands; each report is written as a whole or not at all.
# The console shows the aggregates only; the reports keep every repetition,
# which tools/results compare and the report's intervals need.
batches=(--benchmark_filter='^(insert|delete)/' --benchmark_repetitions=5 --benchmark_display_aggregates_only=true)
ratio=(--benchmark_filter='^ratio/' --benchmark_repetitions=5 --benchmark_display_aggregates_only=true)
alignment=(--benchmark_filter='^ratio/(insert|delete)/(start|rand)/' --benchmark_repetitions=3
           --benchmark_display_aggregates_only=true)

walls="$results/micro_walltimes.json"
# record NAME RUN REPORT SECONDS: puts the command's wall time into $walls,
# replacing an earlier one of the same command and run.
record() {
  "$PYTHON" - "$walls" "$CPU" "$@" <<'PY'
import json, sys
from pathlib import Path
path, cpu, name, run, report, seconds = sys.argv[1:]
walls = json.loads(Path(path).read_text()) if Path(path).exists() else {"commands": []}
kept = [c for c in walls["commands"] if (c["command"], c["run"]) != (name, int(run))]
entry = {"command": name, "run": int(run), "report": report, "cpu": cpu, "seconds": round(float(seconds), 1)}
order = {"batches": 0, "ratio": 2, "alignment_on": 3, "alignment_off": 4, "life": 5, "decision": 6, "decision_life": 7,
         "decision_x86": 8}
walls["commands"] = sorted(kept + [entry], key=lambda c: (c["run"], order.get(c["command"], 9), c["command"]))
Path(path).write_text(json.dumps(walls, indent=1) + "\n")
PY
}

# measure NAME RUN FILE FLAGS...: one pinned run of the harness ($exe) into
# FILE. The command named in COMMANDS is NAME up to its first "_".
measure() {
  local name=$1 run=$2 file=$3
  shift 3
  [[ " $COMMANDS " == *" ${name%%_*} "* ]] || return 0
  echo "== $name, run $run: $file" >&2
  local start end
  start=$(date +%s.%N)
  taskset -c "$CPU" "${exe_of_run:-$exe}" "$@" --benchmark_out="$file.part" --benchmark_out_format=json >/dev/null
  end=$(date +%s.%N)
  mv "$file.part" "$file"
  record "$name" "$run" "$(basename "$file")" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}
suffix() { if (($1 == 1)); then echo ""; else echo "_run$1"; fi; }

for ((run = 1; run <= RUNS; run++)); do
  measure batches "$run" "$results/micro_batches$(suffix "$run").json" "${batches[@]}"
  measure ratio "$run" "$results/micro_ratio$(suffix "$run").json" "${ratio[@]}"
done
if [[ " $COMMANDS " == *" alignment "* ]]; then
  taskset -c "$BUILD_CPUS" cmake --preset release -B build/noalign -DPALBENCH_BUILD_TESTS=OFF \
    -DPALBENCH_CXX_ALIGN_LOOPS=OFF -DPALBENCH_CXX_ALIGN_JUMPS=OFF >/dev/null
  taskset -c "$BUILD_CPUS" cmake --build build/noalign --target palbench_micro -j "$JOBS"
  measure alignment_on 1 "$results/micro_alignment_on.json" "${alignment[@]}"
  exe_of_run=build/noalign/palbench_micro measure alignment_off 1 "$results/micro_alignment_off.json" "${alignment[@]}"
fi
# processes NAME RUN REPORT FLAGS...: one tools/results run, its processes
# pinned to CPU, into REPORT in $results.
processes() {
  local name=$1 run=$2 report=$3 start
  shift 3
  echo "== $name, run $run: $results/$report" >&2
  start=$(date +%s.%N)
  "$PYTHON" tools/results run --cpu "$CPU" --out "$results/$report" "$@"
  record "$name" "$run" "$report" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
}
if [[ " $COMMANDS " == *" life "* ]]; then
  processes life 1 micro_life.json --processes 5 \
    --filter '^((insert|delete)/rand|traverse/(full|half)|access/rand|mix/editor)/[a-z_]+/(77|435|870)$'
fi
if [[ " $COMMANDS " == *" decision "* ]]; then
  for ((run = 1; run <= RUNS; run++)); do processes decision "$run" "micro_decision$(suffix "$run").json" --decision; done
  # The decision view's traversal, access, mixes and memory, by the same plan.
  processes decision_life 1 micro_decision_life.json --life
fi
if [[ " $COMMANDS " == *" counts "* ]]; then
  for count in $COUNTS; do
    for ((run = 1; run <= RUNS; run++)); do
      processes "decision_n$count" "$run" "micro_decision_n$count$(suffix "$run").json" --decision --count "$count"
    done
    for ((run = RUNS + 1; run <= 9; run++)); do rm -f "$results/micro_decision_n${count}_run$run.json"; done
  done
fi
if [[ " $COMMANDS " == *" decision_x86 "* ]]; then
  taskset -c "$BUILD_CPUS" cmake --preset linux-x86 >/dev/null
  taskset -c "$BUILD_CPUS" cmake --build --preset linux-x86 --target palbench_micro -j "$JOBS"
  processes decision_x86 1 micro_decision_x86.json --decision --exe build/linux-x86/palbench_micro
fi
if [[ " $COMMANDS " == *" resume "* ]]; then
  processes resume_whole 1 micro_resume_whole.json --decision --seed 32
  kept="$results/.micro_resume_resumed.json.run"
  echo "== resume_killed, run 1: killed once 5 processes are done" >&2
  start=$(date +%s.%N)
  "$PYTHON" tools/results run --cpu "$CPU" --out "$results/micro_resume_resumed.json" --decision --seed 32 &
  tool=$!
  until (($(find "$kept" -maxdepth 1 -regex '.*/[0-9]+\.json' 2>/dev/null | wc -l) >= 5)); do sleep 0.5; done
  kill -KILL "$tool"
  wait "$tool" || true
  record resume_killed 1 micro_resume_resumed.json "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
  processes resume_resumed 1 micro_resume_resumed.json --decision --seed 32 --resume
fi
if [[ " $COMMANDS " == *" ab "* ]]; then
  builds=build/ab-docs
  rm -rf "$builds"
  for tree in src src-nop1 src-nop3 src-nop16; do
    mkdir -p "$builds/$tree"
    git ls-files -z | tar --null -T - -c | tar -x -C "$builds/$tree"
  done
  "$PYTHON" .ci/plant_nop.py "$builds/src-nop1"
  "$PYTHON" .ci/plant_nop.py "$builds/src-nop3" --nops 3
  "$PYTHON" .ci/plant_nop.py "$builds/src-nop16" --nops 16
  made() { taskset -c "$BUILD_CPUS" env CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" "$PYTHON" tools/results builds "$@"; }
  made "$builds/src" --out "$builds/base-1" --first-seed 1
  made "$builds/src" --out "$builds/base-9" --first-seed 9
  made "$builds/src-nop3" --out "$builds/nop3-1" --first-seed 1
  made "$builds/src-nop16" --out "$builds/nop16-1" --first-seed 1
  cp -a "$builds/base-1" "$builds/copy-1"
  for tree in src src-nop1 src-nop3; do
    taskset -c "$BUILD_CPUS" cmake -S "$builds/$tree" -B "$builds/release-$tree" --preset release \
      -DPALBENCH_BUILD_TESTS=OFF -DPALBENCH_MICRO=ON >/dev/null
    taskset -c "$BUILD_CPUS" cmake --build "$builds/release-$tree" --target palbench_micro -j "$JOBS"
  done
  mkdir -p "$builds/release-copy"
  cp -a "$builds/release-src/palbench_micro" "$builds/release-copy/"
  wide='^(insert|delete)/(start|rand)/[a-z_]+/(77|435|870)$'
  narrow='^(insert|delete)/(start|rand)/(pal|vector|list)/(77|435|870)$'
  pal='^(insert|delete)/(start|rand)/pal/(77|435|870)$'
  # ab_run NAME RUNS OLD NEW FILTER [OPTION...]: RUNS ab runs into NAME.json,
  # NAME_run2.json, ... (status 1, something slower, is a result too).
  ab_run() {
    local name=$1 runs=$2 old=$3 new=$4 filter=$5 run
    shift 5
    for ((run = 1; run <= runs; run++)); do
      echo "== ab $name, run $run" >&2
      "$PYTHON" tools/results ab "$old" "$new" --filter "$filter" --cpu "$CPU" --all "$@" \
        --result "$results/$name$(suffix "$run").json" --state "$builds/state" || (($? == 1))
    done
    for ((run = runs + 1; run <= 9; run++)); do rm -f "$results/${name}_run$run.json"; done
  }
  ab_run ab_same_source 2 "$builds/base-1" "$builds/base-9" "$wide"
  ab_run ab_copy 3 "$builds/base-1" "$builds/copy-1" "$wide"
  ab_run ab_nop3 3 "$builds/base-1" "$builds/nop3-1" "$narrow"
  ab_run ab_nop16 1 "$builds/base-1" "$builds/nop16-1" "$wide"
  one=$builds/release-src/palbench_micro copy=$builds/release-copy/palbench_micro
  nop1=$builds/release-src-nop1/palbench_micro
  ab_run ab_nop3_one_build 3 "$one" "$builds/release-src-nop3/palbench_micro" "$narrow"
  # How ab's settings were chosen: one build against its copy and the one-nop build.
  ab_run ab_copy_24x1 3 "$one" "$copy" "$wide" --processes 24 --budget 0
  ab_run ab_nop1_24x1 1 "$one" "$nop1" "$wide" --processes 24 --budget 0
  ab_run ab_copy_10x3 3 "$one" "$copy" "$wide" --processes 10 --repetitions 3 --budget 0
  ab_run ab_copy_10x3_huge 1 "$one" "$copy" "$wide" --processes 10 --repetitions 3 --budget 0 --huge-pages
  ab_run ab_copy_staged 3 "$one" "$copy" "$wide"
  ab_run ab_nop1_t1 1 "$one" "$nop1" "$wide" --threshold 1
  ab_run ab_nop1_t1_p64 1 "$one" "$nop1" "$narrow" --threshold 1 --processes 64
  ab_run ab_nop1_pal 1 "$one" "$nop1" "$pal" --chunk 12 --processes 200 --budget 0
fi
# Reports of runs beyond RUNS, from an earlier call, would be read as this one's.
for ((run = RUNS + 1; run <= 9; run++)); do
  for name in batches ratio decision; do
    if [[ " $COMMANDS " == *" $name "* ]]; then rm -f "$results/micro_${name}_run$run.json"; fi
  done
done
"$PYTHON" - "$walls" "$results" <<'PY'
import json, sys
from pathlib import Path
path, folder = Path(sys.argv[1]), Path(sys.argv[2])
walls = json.loads(path.read_text())
walls["commands"] = [c for c in walls["commands"] if (folder / c["report"]).exists()]
path.write_text(json.dumps(walls, indent=1) + "\n")
PY

"$PYTHON" tools/results charts "$results/micro_batches.json" "$results/micro_ratio.json" --out docs/img --summary
for page in $(grep -l '^<!-- micro_tables: ' docs/*.md); do "$PYTHON" tools/results tables "$results" --into "$page"; done
# The README's page: its decision rests on the decision runs' processes, the
# 32-bit one's beside it.
"$PYTHON" tools/results report "$results/micro_batches.json" "$results/micro_decision.json" \
  "$results"/micro_decision_run[0-9]*.json "$results/micro_decision_life.json" \
  "$results/micro_decision_x86.json" \
  --out build/report/report.html --screenshot docs/img/report.png
