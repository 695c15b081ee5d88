# Windows with Debian's mingw-w64 compilers, posix thread model: the win32
# model's headers have no std::mutex, which GoogleTest needs. Included by the
# per-architecture files, which set PALBENCH_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PALBENCH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALBENCH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PALBENCH_MINGW_TRIPLET}-windres)

# Libraries, headers and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PALBENCH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-time and the threads library linked in, so that an
# executable is one file that needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and GoogleTest's discovery run the test executables with this. wine
# runs 32-bit and 64-bit programs alike, here in a prefix of the build tree's
# own, so that no run touches ~/.wine. Its messages are off, and so is its
# debugger: a crash ends the program with an exit code instead of a dump.
# wine-run.sh starts a program again when wine failed to start it at all.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
  WINEDLLOVERRIDES=winedbg.exe=d ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
