#include "matrix/Arithmetic.h"

#include <atomic>

#include "vcl/core/float80/Float80.h"

namespace dmatrix::arithmetic {
namespace {
// Relaxed: written before the threads that read it start.
std::atomic<Arithmetic> gSelected{kDefault};
}  // namespace

bool Select(Arithmetic arithmetic) {
    // Refusing here, with kDefault itself available, means Selected() never names an arithmetic
    // this build lacks.
    if (!Available(arithmetic)) return false;
    gSelected.store(arithmetic, std::memory_order_relaxed);
    return true;
}

Arithmetic Selected() { return gSelected.load(std::memory_order_relaxed); }

Extended Multiply(Extended a, Extended b) {
    if (vcl::kHasX87 && Selected() == Arithmetic::kX87) return a * b;
    namespace f80 = vcl::float80;
    return f80::FromBits(f80::Multiply(f80::BitsOf(a), f80::BitsOf(b)));
}
}  // namespace dmatrix::arithmetic
