// Loaded into a program with LD_PRELOAD: before the program's own code runs, leaves the x87
// unit at double precision (53-bit significand) and rounding toward zero, as a library or a
// launcher might. Writes
// "set" to the file named by STREAMDET_PRELOAD_MARK so a test knows it ran.
#include <cstdio>
#include <cstdlib>

#include "tests/support/LoweredPrecision.h"

__attribute__((constructor)) static void LeaveDoublePrecision() {
    testsupport::LowerPrecision();
    if (const char* mark = std::getenv("STREAMDET_PRELOAD_MARK")) {
        if (std::FILE* f = std::fopen(mark, "w")) {
            std::fputs("set", f);
            std::fclose(f);
        }
    }
}
