#include "matrix/ProcessorFeatures.h"

namespace dmatrix::processor {
bool HasX86_64V3() {
#if defined(__x86_64__)
    // The compiler's runtime reads the processor's identification (and, for the 256-bit
    // registers, whether the system saves them) once.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("x86-64-v3") != 0;
    }();
    return has;
#else
    return false;
#endif
}
}  // namespace dmatrix::processor
