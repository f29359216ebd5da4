#include "matrix/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace dmatrix::processor {
bool HasX86_64V3() {
#if defined(__x86_64__)
    // The compiler's runtime reads the processor's identification once (asked here before its
    // own constructors may have run), and whether the system saves the 256-bit registers; the
    // features the compilers' runtimes have no name for in every compiler (LZCNT, MOVBE, F16C)
    // from the identification itself.
    static const bool has = [] {
        __builtin_cpu_init();
        const bool named = __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                           __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("sse4.1") &&
                           __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse3");
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!named || __get_cpuid(1, &a, &b, &c, &d) == 0) return false;
        if ((c & bit_MOVBE) == 0 || (c & bit_F16C) == 0) return false;
        if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0) return false;
        return (c & bit_LZCNT) != 0;
    }();
    return has;
#else
    return false;
#endif
}
}  // namespace dmatrix::processor
