#!/usr/bin/env bash
# CI for the 32-bit x86 Linux build: configures, builds and runs every test of
# the linux-x86 preset from a clean build tree, checks that its programs are
# 32-bit x86 ones, runs the container's tests and the whole program under
# valgrind's x86 memcheck (after showing that it fails a 32-bit program that
# reads freed memory), the whole program's report checked as the 64-bit
# one's is. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps build test micro linux-x86 memcheck

echo "== linux-x86: configure, build, every test"
rm -rf build/linux-x86
cmake --workflow --preset linux-x86

echo "== linux-x86: the programs are 32-bit x86 ones"
for exe in build/linux-x86/palbench build/linux-x86/palbench_micro build/linux-x86/tests/pal_tests; do
  kind=$(file -b "$exe")
  [[ $kind == "ELF 32-bit LSB "*", Intel 80386, "* ]] || { echo "linux_x86.sh: $exe is not a 32-bit x86 program: $kind" >&2; exit 1; }
done
echo "$kind"

source .ci/valgrind.sh
memcheck_can_fail -m32
echo "== linux-x86: container tests under valgrind memcheck"
memcheck build/linux-x86/tests/pal_tests --gtest_brief=1
echo "== linux-x86: whole program under valgrind memcheck"
memcheck_whole_program build/linux-x86

echo "== linux-x86 passed"
