# Cross-build for 32-bit ARM Linux (hard float) with Debian's g++-arm-linux-gnueabihf (cmake
# --preset linux-armhf): long double is double there, size_t 32 bits, no 128-bit integer type;
# the portable extended arithmetic computes.
set(STREAMDET_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
