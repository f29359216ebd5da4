#include "vcl/core/UserDecimalSeparator.h"

namespace vcl {
// The C library of WebAssembly has only the C locale; the runner's --separator gives another,
// and the page takes the browser's (vcl/web).
std::string UserDecimalSeparator() { return "."; }
}  // namespace vcl
