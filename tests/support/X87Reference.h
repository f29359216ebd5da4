#pragma once
// The x87 unit itself as the reference for the portable arithmetic: each operation one
// instruction on the two ten-byte images, under the control word the program runs with
// (extended precision, to nearest, every exception masked), restored afterwards.
#include <cstdint>
#include <cstring>

#include "vcl/core/float80/ExtendedArithmetic.h"

namespace x87_reference {
using vcl::float80::Bits;

struct Image {
    std::uint64_t significand;
    std::uint16_t signExponent;
};

inline Image ImageOf(Bits b) { return {b.significand, b.signExponent}; }
inline Bits BitsOf(const Image& i) { return {i.significand, i.signExponent}; }

// st0 = a, st1 = b; then `a OP b` into the result.
#define X87_REFERENCE_OPERATION(NAME, INSTRUCTION)           \
    inline Bits NAME(Bits a, Bits b) {                       \
        const Image x = ImageOf(a), y = ImageOf(b);          \
        Image r{};                                           \
        std::uint16_t saved = 0;                             \
        const std::uint16_t control = 0x037F;                \
        asm volatile(                                        \
            "fnstcw %[saved]\n\t"                            \
            "fldcw %[control]\n\t"                           \
            "fldt %[y]\n\t"                                  \
            "fldt %[x]\n\t" INSTRUCTION                      \
            "\n\t"                                           \
            "fstpt %[r]\n\t"                                 \
            "fnclex\n\t"                                     \
            "fldcw %[saved]"                                 \
            : [r] "=m"(r), [saved] "=m"(saved)               \
            : [x] "m"(x), [y] "m"(y), [control] "m"(control) \
            : "st", "st(1)");                                \
        return BitsOf(r);                                    \
    }

// AT&T operand order: with st0 = a and st1 = b, fsubp and fdivp leave a - b and a / b.
X87_REFERENCE_OPERATION(Add, "faddp")
X87_REFERENCE_OPERATION(Subtract, "fsubp")
X87_REFERENCE_OPERATION(Multiply, "fmulp")
X87_REFERENCE_OPERATION(Divide, "fdivp")
#undef X87_REFERENCE_OPERATION
}  // namespace x87_reference
