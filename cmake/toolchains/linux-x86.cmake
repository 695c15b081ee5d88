# 32-bit x86 Linux on an amd64 Debian: the host's g++ with -m32 (its 32-bit
# run-time from g++-multilib) and the libraries of dpkg's i386 architecture
# (multiarch, in /usr/lib/i386-linux-gnu). The programs run on the host, so
# this is no cross build: the tests run as they do at 64 bits.
set(CMAKE_SYSTEM_PROCESSOR i686)
# Doubles are computed in SSE2's registers, as a 32-bit x86 program is built
# for any processor of the last twenty years (and as MSVC builds one by
# default), not in the x87's 80-bit ones: there the same source rounds
# otherwise (0.15 / 0.01 truncates to 14, not 15), which would make the two
# word sizes differ in their arithmetic as well as in their layouts.
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
# The architecture whose packages (libgtest-dev:i386...) the configure hints name.
set(PALBENCH_PACKAGE_ARCH i386)
if(NOT DEFINED CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()

# Without the 32-bit run-time the compiler check fails on a missing crt1.o or
# libstdc++; say instead which group installs it. Once, not in every
# try_compile that reads this file again.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
  execute_process(
    COMMAND sh -c "printf '#include <string>\\nint main() { return std::string(\"x\").size() != 1; }\\n' | \"$0\" -m32 -x c++ - -o /dev/null"
      ${CMAKE_CXX_COMPILER}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../../tools/install-deps --group-of g++-multilib
      OUTPUT_VARIABLE group OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -m32 cannot build a C++ program: the 32-bit C and C++ "
      "run-times are missing; tools/install-deps ${group} installs them (g++-multilib)")
  endif()
endif()
