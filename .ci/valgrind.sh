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

# A check that cannot fail checks nothing: memcheck_can_fail builds a program
# that reads a block it has freed, and fails unless memcheck fails it.
memcheck_can_fail() {
  local dir status=0
  dir=$(mktemp -d)
  printf 'int main() {\n    int* p = new int[4];\n    delete[] p;\n    return p[1] == 7;\n}\n' >"$dir/freed.cpp"
  g++ -O0 -w -o "$dir/freed" "$dir/freed.cpp" || { rm -rf "$dir"; return 1; }
  memcheck "$dir/freed" 2>/dev/null || status=$?
  rm -rf "$dir"
  if ((status != 97)); then
    echo "valgrind.sh: memcheck passed a read of freed memory (status $status): the check cannot fail" >&2
    return 1
  fi
}
