# Sourced by the CI scripts that run valgrind, so that all of them use one
# frame limit and one memcheck, which first shows it can fail.
#
# A PAL holds its 2 MB arena inside the object, and each workload call keeps
# one in a single stack frame. valgrind takes a stack-pointer move larger than
# --max-stackframe (2 MB by default) for a switch to another stack and then
# misreports every access in that frame, so the limit must lie above such a
# frame: twice the PAL leaves room for the frame's other locals.
export VALGRIND_FRAME_LIMIT=4000000

# memcheck PROGRAM ARGS...: the program under memcheck with the flags every
# check uses; status 97 when memcheck finds an error (the options before
# PROGRAM may add more, --leak-check=full for instance).
memcheck() {
  valgrind -q --error-exitcode=97 --max-stackframe="$VALGRIND_FRAME_LIMIT" "$@"
}

# A check that cannot fail checks nothing: memcheck_can_fail [G++ FLAGS...]
# builds a program that reads a block it has freed (with -m32, a 32-bit one,
# which valgrind's x86 memcheck runs), and fails unless memcheck fails it.
memcheck_can_fail() {
  local dir status=0
  dir=$(mktemp -d)
  printf 'int main() {\n    int* p = new int[4];\n    delete[] p;\n    return p[1] == 7;\n}\n' >"$dir/freed.cpp"
  g++ -O0 -w "$@" -o "$dir/freed" "$dir/freed.cpp" || { rm -rf "$dir"; return 1; }
  memcheck "$dir/freed" 2>/dev/null || status=$?
  rm -rf "$dir"
  if ((status != 97)); then
    echo "valgrind.sh: memcheck passed a read of freed memory (status $status): the check cannot fail" >&2
    return 1
  fi
}

# memcheck_whole_program BUILD: BUILD/palbench, one run of each operation,
# under memcheck with leaks and origins, must report no error and print its
# whole report: a block for each record size, counted by BUILD's workload
# tests (payloads.sh). Its output is left in BUILD/valgrind-OP.out.
memcheck_whole_program() {
  local build=$1 exe=$1/palbench payloads op out reports
  source .ci/payloads.sh
  payloads=$(payload_count "$build/tests/workload_tests")
  for op in insert delete; do
    out=$build/valgrind-$op.out
    echo "-- valgrind $exe 1 end $op"
    memcheck --track-origins=yes --leak-check=full "$exe" 1 end "$op" >"$out" || {
      echo "!! memcheck reported errors (or palbench failed) for $exe 1 end $op"
      return 1
    }
    reports=$(grep -c '^Avg time for PAL' "$out" || true)
    if [[ $reports -ne $payloads ]]; then
      echo "!! $exe 1 end $op printed $reports of $payloads report blocks:"
      cat "$out"
      return 1
    fi
  done
}
