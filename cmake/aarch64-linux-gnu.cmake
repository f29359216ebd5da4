# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
#   cmake --preset linux-arm64
# long double is IEEE quad there, so the kernels run over the portable extended arithmetic.
# Tests run under qemu-user (scripts/qemu-run.sh), which finds the target's loader and C
# library in Debian's cross root (/usr/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(STREAMDET_AARCH64 aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${STREAMDET_AARCH64}-gcc)
set(CMAKE_CXX_COMPILER ${STREAMDET_AARCH64}-g++)

# Debian's cross root, and the arm64 packages of multiarch where they are installed.
set(CMAKE_FIND_ROOT_PATH /usr/${STREAMDET_AARCH64} /usr/lib/${STREAMDET_AARCH64})
set(CMAKE_LIBRARY_ARCHITECTURE ${STREAMDET_AARCH64})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run.sh)
