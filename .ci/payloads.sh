# Sourced by the CI scripts that check palbench's report. payload_count
# COMMAND...: how many payload record sizes the program reports, counted from
# the workload tests' typed suite (one instance per payload type), so that the
# list of payloads has its one home in bench/payload.hpp. COMMAND runs the
# test executable, through wine where it is a Windows one.
payload_count() {
  local count
  count=$("$@" --gtest_list_tests | tr -d '\r' | grep -c '^WorkloadTest/') || true
  [[ $count -ge 1 ]] || { echo "payloads.sh: $* lists no payload" >&2; return 1; }
  echo "$count"
}
