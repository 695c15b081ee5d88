#!/bin/sh
# wine "$@", run again (up to three times in all) when wine could not start
# the program at all. Now and then, under load, a launch fails before the
# program runs, with wine's own line "Application could not be started, ..."
# on standard output and status 1; the same executable starts the next time.
# A program that did start is never run again, whatever its status, so a
# failing or flaky test still fails. Standard output is held until the
# program ends, to be told apart from that line.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
attempt=1
while :; do
  wine "$@" >"$out"
  status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ] &&
     head -n 1 "$out" | grep -q '^Application could not be started'; then
    echo "wine-run.sh: wine could not start $1 (attempt $attempt); starting it again" >&2
    attempt=$((attempt + 1))
    continue
  fi
  cat "$out"
  exit "$status"
done
