# Cross-build for little-endian 64-bit POWER Linux with Debian's g++-powerpc64le-linux-gnu
# (cmake --preset linux-ppc64el): long double is IBM's double-double, neither IEEE quad nor the
# x87 format; the portable extended arithmetic computes.
set(STREAMDET_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
