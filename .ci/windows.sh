#!/usr/bin/env bash
# CI for the Windows builds: installs the mingw-w64 cross compilers, wine and
# GoogleTest's sources, then for the 32-bit and the 64-bit build configures,
# builds and runs the whole suite under wine from a clean build tree. Checks
# that the 32-bit program is what the platform expects (PE32, GetTickCount, a
# 10,000,000-byte stack reserve, only the system's DLLs), after showing that
# each of those checks fails on a program that breaks it, and that it really
# prints its report. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# 32-bit programs need wine's 32-bit half, from the i386 architecture
# (installing it upgrades some amd64 packages to matching versions).
tools/install-deps windows

jobs=$(nproc)
((jobs > 8)) && jobs=8
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

# The toolchain runs wine with these (cmake/toolchains/mingw-w64-posix.cmake);
# the prefix is the build tree's own.
export WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
source .ci/payloads.sh

# A fresh prefix writes to standard error once while it is made: make it
# first, and let its server go. Then one server stays for the whole run, which
# saves starting one per test process. The first program it runs starts
# wine's own background processes, which keep that program's standard output
# and error open as long as the server lives: start them with nothing to
# hold, or the first test's output would never end.
start_wine() {
  export WINEPREFIX=$PWD/build/$1/wine
  mkdir -p "build/$1"
  wineboot -i
  wineserver -w
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
stop_wine() {
  [[ -n ${WINEPREFIX:-} ]] && wineserver -k 2>/dev/null || true
}
trap stop_wine EXIT

for preset in windows-x86 windows-x64; do
  echo "== $preset: configure, build, test under wine"
  rm -rf "build/$preset"
  start_wine "$preset"
  cmake --workflow --preset "$preset"

  exe=build/$preset/palbench.exe
  echo "== $preset: palbench.exe prints its report"
  # Without wine's half for the architecture a program exits 0 having printed
  # nothing, so the output is what is checked.
  out=$(wine "$exe" 1 end insert | tr -d '\r')
  payloads=$(payload_count wine "build/$preset/tests/workload_tests.exe")
  blocks=$(grep -c '^--- supported nodes : 2283, node size : [0-9]*, runs : 1---$' <<<"$out" || true)
  if [[ $blocks != "$payloads" ]]; then
    echo "windows.sh: $exe printed $blocks report blocks, not $payloads:" >&2
    printf '%s\n' "$out" >&2
    exit 1
  fi
  stop_wine
done

# headers_of EXE: objdump's headers of a 32-bit program; nothing for
# another, which objdump cannot read.
headers_of() { i686-w64-mingw32-objdump -p "$1" 2>/dev/null || true; }
# dlls_in HEADERS: the DLLs they import, in lower case, one a line.
dlls_in() { sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$1" | tr '[:upper:]' '[:lower:]' | sort -u; }

# x86_problems EXE: what EXE breaks of what the platform expects of
# palbench.exe, one line each; nothing when it keeps all of it.
x86_problems() {
  local exe=$1 headers dlls others
  file -b "$exe" | grep -q '^PE32 executable (console) Intel 80386' || echo "not a PE32 console program: $(file -b "$exe")"
  headers=$(headers_of "$exe")
  grep -qE '^SizeOfStackReserve[[:space:]]+0*989680$' <<<"$headers" || echo "stack reserve is not 10,000,000 bytes"
  grep -qE '[[:space:]]GetTickCount$' <<<"$headers" || echo "does not import GetTickCount"
  # Only the system's own DLLs: the C and C++ run-times are linked in.
  dlls=$(dlls_in "$headers")
  others=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|ntdll\.dll|advapi32\.dll|user32\.dll' <<<"$dlls" || true)
  [[ -z $others ]] || echo "needs DLLs beyond the system's: $others"
}

echo "== the platform's checks fail on programs that break them"
# The 64-bit build is no PE32 program; a 32-bit one linked with defaults and
# Winsock has the default stack, no tick counter and a DLL of its own.
sample=$(mktemp -d)
trap 'stop_wine; rm -rf "$sample"' EXIT
printf '#include <winsock2.h>\nint main() { WSADATA d; return WSAStartup(0x0202, &d); }\n' >"$sample/sample.cpp"
i686-w64-mingw32-g++-posix -static -o "$sample/sample.exe" "$sample/sample.cpp" -lws2_32
for expected in "build/windows-x64/palbench.exe|not a PE32 console program" \
                "$sample/sample.exe|stack reserve is not 10,000,000 bytes" \
                "$sample/sample.exe|does not import GetTickCount" \
                "$sample/sample.exe|needs DLLs beyond the system's: ws2_32.dll"; do
  problems=$(x86_problems "${expected%%|*}")
  grep -qF "${expected#*|}" <<<"$problems" || {
    echo "windows.sh: the check \"${expected#*|}\" passes ${expected%%|*}" >&2; exit 1; }
done

echo "== windows-x86: palbench.exe is a 32-bit console program as the platform expects"
exe=build/windows-x86/palbench.exe
problems=$(x86_problems "$exe")
[[ -z $problems ]] || { echo "windows.sh: $exe: ${problems//$'\n'/; }" >&2; exit 1; }
echo "imports: $(dlls_in "$(headers_of "$exe")" | tr '\n' ' ')"

echo "== windows CI passed"
