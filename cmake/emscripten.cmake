# The browser and Node.js, with Debian's Emscripten (3.1.6):
#   cmake --preset web
# long double is IEEE quad in WebAssembly, so the kernels run over the portable extended
# arithmetic. Programs are .js files with their .wasm beside them, run by Node.js.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emcc runs its JavaScript tools under the system's Node.js, which finds their
# modules (acorn) only in Debian's own folder: at configure time and at every link.
set(STREAMDET_NODE_PATH /usr/share/nodejs)
set(ENV{NODE_PATH} ${STREAMDET_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${STREAMDET_NODE_PATH})

# -O2 rather than CMake's -O3, for the compiler and for the optimiser the link runs (wasm-opt):
# the engines' compilers do better with what -O2 leaves, the runner about 4 % faster under
# Node.js (docs/figures.md). A cache entry, set at the first configure.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
