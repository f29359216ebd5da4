# Cross-build for 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu (cmake --preset
# linux-riscv64): long double is IEEE quad and the memory model weak; the portable extended
# arithmetic computes.
set(STREAMDET_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
