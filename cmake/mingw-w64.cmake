# Cross-build for 64-bit Windows with MinGW-w64 (Debian g++-mingw-w64-x86-64-posix: its
# long double is the x87 80-bit format, and its threads are POSIX-style over winpthreads).
#   cmake --preset windows
# The programs are linked statically, so the .exe files need only the system's DLLs; tests
# run under Wine (scripts/wine-run.sh), one prefix per build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STREAMDET_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STREAMDET_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STREAMDET_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${STREAMDET_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STREAMDET_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Every process under Wine gets this build folder's prefix, never the one in the home folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
