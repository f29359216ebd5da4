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
