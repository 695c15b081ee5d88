# Included where PALBENCH_FUZZ is on, with clang++: clang++ finds
# its compiler checks passed without the libFuzzer and sanitizer runtimes,
# which Debian ships apart (libclang-rt-<major>-dev), and a build without
# them fails only when the first fuzz target is linked. Here configure says
# which package is missing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  set(runtime_package "libclang-rt-${clang_major}-dev")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
  set(CMAKE_REQUIRED_QUIET ON)
  # Checked afresh each time: a package installed since must be seen.
  unset(PALBENCH_LIBFUZZER_LINKS CACHE)
  check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] PALBENCH_LIBFUZZER_LINKS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(NOT PALBENCH_LIBFUZZER_LINKS)
    unset(PALBENCH_LIBFUZZER_LINKS CACHE)
    message(FATAL_ERROR "clang++ ${CMAKE_CXX_COMPILER_VERSION} cannot link a libFuzzer target with ASan and "
      "UBSan: their runtimes are missing. Install them: apt-get install ${runtime_package} "
      "(or tools/install-deps fuzz)")
  endif()
  message(STATUS "palbench: libFuzzer and sanitizer runtimes: on (clang++ links them; ${runtime_package})")
endif()
