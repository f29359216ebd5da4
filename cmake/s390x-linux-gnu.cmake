# Cross-build for IBM Z Linux with Debian's g++-s390x-linux-gnu (cmake --preset linux-s390x):
# big-endian, long double IEEE quad; the portable extended arithmetic computes.
set(STREAMDET_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
