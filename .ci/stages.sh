# Sourced by .ci/run: its stages, each begun by `stage NAME`, which ends the
# one before with a line of its wall time. The times of all of them follow
# the last, passed or not (the exit trap), so that a slow stage is seen.
#
#   stage "format"; ...; stage "README test command"; ...; stages_end

stage_names=() stage_seconds=()

# stage NAME: ends the stage running (its time printed) and begins NAME.
stage() {
  stage_close
  stage_names+=("$1")
  stage_began=$SECONDS
  echo "== $1"
}

# The stage running, ended: its time kept and printed.
stage_close() {
  ((${#stage_names[@]} > ${#stage_seconds[@]})) || return 0
  stage_seconds+=($((SECONDS - stage_began)))
  echo "== ${stage_names[-1]}: ${stage_seconds[-1]} s"
}

# Every stage's wall time, the last one's marked when the run failed in it
# (status $1, not 0).
stages_end() {
  local status=$1 i last
  stage_close
  last=$((${#stage_names[@]} - 1))
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s%s\n' "${stage_seconds[i]}" "${stage_names[i]}" \
      "$( ((status != 0 && i == last)) && echo " (failed, status $status)")"
  done
  printf '%6d s  in all\n' "$SECONDS"
}
