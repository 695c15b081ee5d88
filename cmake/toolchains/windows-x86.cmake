# 32-bit Windows (i686), the program's own platform.
set(PALBENCH_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
