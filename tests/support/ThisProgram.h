#pragma once
// Whether a code address lies in this executable's own code (not in a shared library such as
// Qt's), from the bounds the linker provides.
#include <cstdint>
#include <cstring>

#ifdef _WIN32
// A PE image has no __executable_start: the linker marks where the image is loaded, and its
// headers say where the code lies. (windows.h is left out: its MessageBox macro would rename
// the layer's member of that name.)
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name for it
extern "C" const char __ImageBase[];  // the headers, read below
#else
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name for it
extern "C" const char __executable_start;
extern "C" const char etext;
#endif

namespace testsupport {
#ifdef _WIN32
inline bool FromThisProgram(const void* codeAddress) {
    const char* image = __ImageBase;
    const auto field = [](const char* at) {
        std::uint32_t value = 0;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    // The DOS header's e_lfanew (offset 0x3C) leads to "PE\0\0", a 20-byte file header and the
    // optional header, which holds SizeOfCode at offset 4 and BaseOfCode at offset 20.
    const char* optionalHeader = image + field(image + 0x3C) + 4 + 20;
    const auto start = reinterpret_cast<std::uintptr_t>(image) + field(optionalHeader + 20);
    const auto at = reinterpret_cast<std::uintptr_t>(codeAddress);
    return at >= start && at < start + field(optionalHeader + 4);
}
#else
inline bool FromThisProgram(const void* codeAddress) {
    const auto at = reinterpret_cast<std::uintptr_t>(codeAddress);
    return at >= reinterpret_cast<std::uintptr_t>(&__executable_start) &&
           at < reinterpret_cast<std::uintptr_t>(&etext);
}
#endif
}  // namespace testsupport
