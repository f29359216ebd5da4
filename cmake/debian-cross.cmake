# What every cross build for a Debian architecture shares; the architecture's toolchain file
# (cmake/<triplet>.cmake) sets STREAMDET_TRIPLET and CMAKE_SYSTEM_PROCESSOR, then includes this.
# Debian's cross compilers (g++-<triplet>) build, and the tests run under qemu-user
# (scripts/qemu-run.sh picks the emulator from the program itself), which finds the target's
# loader and C library in Debian's cross root (/usr/<triplet>).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${STREAMDET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${STREAMDET_TRIPLET}-g++)

# Debian's cross root, and the packages of multiarch where they are installed.
set(CMAKE_FIND_ROOT_PATH /usr/${STREAMDET_TRIPLET} /usr/lib/${STREAMDET_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${STREAMDET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run.sh)
