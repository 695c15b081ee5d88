#!/bin/sh
# wine "$@", run again (up to three times in all) when wine failed on its own
# account rather than the program's:
# - wine could not start the program at all. Now and then, under load, a
#   launch fails before the program runs, with wine's own line "Application
#   could not be started, ..." on standard output and status 1; the same
#   executable starts the next time.
# - wine itself was killed by SIGSEGV (status 139) as the program ended,
#   after it had printed its whole result. A one-test GoogleTest program
#   does it too, once in a few hundred runs, as soon as its test uses
#   SCOPED_TRACE: on Windows GoogleTest's thread-local values start a thread
#   that waits for the main thread's end, and wine now and then crashes
#   tearing the two down together (without SCOPED_TRACE, none in 20,000
#   runs). A fault in the program's own code never ends wine so: wine turns
#   it into the program's exception, prints "Unhandled page fault ..." and
#   ends the program with status 5 (the code's low byte), which stands.
# Any other status, a failing or flaky test's included, is the program's and
# stands. Standard output is held until the program ends, to be told apart
# from wine's line and dropped with a failed attempt.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
attempt=1
while :; do
  wine "$@" >"$out"
  status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ]; then
    if head -n 1 "$out" | grep -q '^Application could not be started'; then
      echo "wine-run.sh: wine could not start $1 (attempt $attempt); starting it again" >&2
      attempt=$((attempt + 1))
      continue
    fi
    if [ "$status" -eq 139 ]; then
      echo "wine-run.sh: wine died of SIGSEGV running $1 (attempt $attempt); running it again" >&2
      attempt=$((attempt + 1))
      continue
    fi
  fi
  cat "$out"
  exit "$status"
done
