#pragma once
// Whether a code address lies in this executable's own code (not in a shared library such as
// Qt's), from the bounds the linker provides.
#include <cstdint>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name for it
extern "C" const char __executable_start;
extern "C" const char etext;

namespace testsupport {
inline bool FromThisProgram(const void* codeAddress) {
    const auto at = reinterpret_cast<std::uintptr_t>(codeAddress);
    return at >= reinterpret_cast<std::uintptr_t>(&__executable_start) &&
           at < reinterpret_cast<std::uintptr_t>(&etext);
}
}  // namespace testsupport
