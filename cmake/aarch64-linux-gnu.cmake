# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu (cmake --preset
# linux-arm64): long double is IEEE quad there, so the kernels run over the portable extended
# arithmetic.
set(STREAMDET_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
