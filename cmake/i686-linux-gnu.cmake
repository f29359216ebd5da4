# Cross-build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu (cmake --preset
# linux-i386): an x87 unit whose long double is the x87 format in 12 bytes (4-byte aligned),
# a 32-bit size_t and no 128-bit integer type. Its programs run natively on an x86-64 kernel.
set(STREAMDET_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
