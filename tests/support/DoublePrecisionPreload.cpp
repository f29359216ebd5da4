// Loaded into a program with LD_PRELOAD: before the program's own code runs, leaves the x87
// unit at double precision (53-bit significand) and rounding toward zero, as a library or a
// launcher might. Writes
// "set" to the file named by STREAMDET_PRELOAD_MARK so a test knows it ran.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void LeaveDoublePrecision() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control & ~0x0F00u) | 0x0200u | 0x0C00u);
    asm volatile("fldcw %0" : : "m"(control));
    if (const char* mark = std::getenv("STREAMDET_PRELOAD_MARK")) {
        if (std::FILE* f = std::fopen(mark, "w")) {
            std::fputs("set", f);
            std::fclose(f);
        }
    }
}
