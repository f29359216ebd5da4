#pragma once
// Extended: the program's 80-bit extended value. Where long double is the x87 format (x86-64
// Linux and Windows in 16 bytes, 32-bit x86 in 12) it is long double itself and the unit
// computes; elsewhere (long double a 128-bit quad, a double, IBM's double-double) it is a
// value type of the two fields of Layout.h in 16 bytes, whose operators compute the very same
// bits in integer arithmetic (ExtendedArithmetic.h). Either way its storage is no image: the
// ten bytes of one are spelt from the fields (Float80.h).
#include <cfloat>
#include <cstdint>

#include "vcl/core/float80/ExtendedArithmetic.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define STREAMDET_X87 1
#else
#define STREAMDET_X87 0
#endif

namespace vcl {
inline constexpr bool kHasX87 = STREAMDET_X87 != 0;
}  // namespace vcl

#if STREAMDET_X87
using Extended = long double;
#else
// Trivial like long double: a default-constructed value is uninitialised, Extended{} is +0.
// Integers convert exactly. ==, != compare as the unit compares (NaNs unequal, +0 == -0).
struct Extended {
    std::uint64_t significand;
    std::uint16_t signExponent;
    std::uint16_t padding[3];

    Extended() = default;
    constexpr Extended(int v) : Extended(vcl::float80::FromInteger(v)) {}  // NOLINT: as long double
    constexpr explicit Extended(vcl::float80::Bits b)
        : significand(b.significand), signExponent(b.signExponent), padding{} {}
    constexpr vcl::float80::Bits Bits() const { return {significand, signExponent}; }

    friend constexpr Extended operator+(Extended a, Extended b) {
        return Extended(vcl::float80::Add(a.Bits(), b.Bits()));
    }
    friend constexpr Extended operator-(Extended a, Extended b) {
        return Extended(vcl::float80::Subtract(a.Bits(), b.Bits()));
    }
    friend constexpr Extended operator*(Extended a, Extended b) {
        return Extended(vcl::float80::Multiply(a.Bits(), b.Bits()));
    }
    friend constexpr Extended operator/(Extended a, Extended b) {
        return Extended(vcl::float80::Divide(a.Bits(), b.Bits()));
    }
    // The sign flipped, nothing else (as fchs).
    constexpr Extended operator-() const {
        return Extended(vcl::float80::Bits{
            significand, static_cast<std::uint16_t>(signExponent ^ vcl::float80::kSignBit)});
    }
    friend constexpr bool operator==(Extended a, Extended b) {
        return vcl::float80::Equal(a.Bits(), b.Bits());
    }
    friend constexpr bool operator!=(Extended a, Extended b) { return !(a == b); }
};
static_assert(sizeof(Extended) == 16, "the size of x86-64's long double");
#endif
