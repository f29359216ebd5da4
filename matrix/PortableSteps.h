#pragma once
// The steps of the portable elimination on unpacked values, shared by its scalar loops and by
// the loops that take eight elements of a row side by side in vector lanes (which hand their
// rare cases to these, lane by lane).
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vcl/core/float80/Extended.h"
#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"

namespace dmatrix::portable::steps {
using vcl::float80::Bits;
namespace detail = vcl::float80::arithmetic_detail;

// A working value of the fast elimination, unpacked once: the significand (top bit set, or 0
// for a zero), the biased exponent (0 for a zero) and the sign (0 or 1). In the fast
// elimination every value is a zero or normal, as the ranges below make sure.
struct Unpacked {
    std::uint64_t significand;
    std::int32_t exponent;
    std::uint32_t negative;
};

inline Unpacked UnpackedOf(Bits v) {
    return {v.significand, v.signExponent & vcl::float80::kExponentMask,
            static_cast<std::uint32_t>(v.signExponent >> 15)};
}
inline Bits BitsOf(Unpacked v) {
    return {v.significand, static_cast<std::uint16_t>((v.negative << 15) |
                                                      static_cast<std::uint32_t>(v.exponent))};
}

// A result of the general path back in the fast elimination: a zero or a normal value of an
// exponent the fast steps can take (false otherwise: the elimination starts over the general
// way).
inline bool Representable(Bits v) {
    const unsigned exponent = v.signExponent & vcl::float80::kExponentMask;
    if (exponent == 0) return v.significand == 0;
    return exponent < vcl::float80::kExponentMask &&
           (v.significand & vcl::float80::kIntegerBit) != 0;
}

// r x u for safe factors r and u, rounded (as MultiplySafeFactors), unpacked: the product
// doubled where its top is bit 126, then rounded at bit 64 (as MultiplyPositiveSafeFactors).
inline Unpacked ProductOfSafeFactors(Unpacked r, Unpacked u) {
    const detail::Wide p = detail::MultiplyWide(r.significand, u.significand);
    const std::uint64_t top = p.hi >> 63;
    const std::uint64_t doubled = top - 1;  // all ones where the top is bit 126
    const std::uint64_t lo = p.lo + (p.lo & doubled);
    const std::uint64_t hi = p.hi + (p.hi & doubled) + (lo < p.lo ? 1u : 0u);
    Unpacked q{
        detail::RoundedByTheBitsBelow(hi, lo),
        r.exponent + u.exponent - vcl::float80::kExponentBias + static_cast<std::int32_t>(top),
        r.negative ^ u.negative};
    if (q.significand == 0) [[unlikely]] {  // all ones rounded up
        q.significand = vcl::float80::kIntegerBit;
        ++q.exponent;
    }
    return q;
}

// What stands for a result the fast elimination cannot take: no safe factor, and every later
// step on it comes back to it (its image is unsupported: every operation on it is invalid).
constexpr Unpacked kUnfit{0, vcl::float80::kExponentMask, 0};

// s - p the general way, for the steps the fast one leaves: a zero or normal result, or kUnfit.
[[gnu::noinline, gnu::cold]] inline Unpacked SubtractInGeneral(Unpacked s, Unpacked p) {
    const Bits z = vcl::float80::Subtract(BitsOf(s), BitsOf(p));
    return Representable(z) ? UnpackedOf(z) : kUnfit;
}

// s - p for p = r x u, rounded as Subtract(s, p), for s a zero or a normal value and p
// rounded from safe factors. The larger term (by exponent) at bits 125..62 of a 128-bit word
// and the smaller one aligned to it below: for a distance of at most 61 places no bit falls
// off, so their sum or difference is exact in 128 bits (and below 2^127), and is normalised
// and rounded once, with no round or sticky bits to carry along. A difference that comes out
// negative (equal exponents, the smaller term the larger) is negated back. False (z
// untouched) for what these steps leave: s zero (or kUnfit), a distance past 61, a
// cancellation of the top 64 bits. Free of calls, and its only branches those rare cases, so
// that a loop of them keeps its values in registers.
[[gnu::always_inline]] inline bool TrySubtract(Unpacked s, Unpacked p, Unpacked& z) {
    using detail::Select;
    const std::uint64_t sNegative = s.negative;
    const std::uint64_t pNegative = p.negative ^ 1u;  // the sign of -p
    const std::int32_t difference = s.exponent - p.exponent;
    const std::int32_t pFirst = difference >> 31;
    const auto first = static_cast<std::uint64_t>(static_cast<std::int64_t>(pFirst));
    const auto distance = static_cast<std::uint32_t>((difference ^ pFirst) - pFirst);
    // A zero s (exponent 0) is 2^8000 and more below any product of safe factors.
    if (distance > 61) [[unlikely]]
        return false;
    // Masks, as the terms' sizes and signs are as good as random here and branches on them
    // would be mispredicted half the time.
    const std::uint64_t big = Select(first, p.significand, s.significand);
    const std::uint64_t small = Select(first, s.significand, p.significand);
    const std::int32_t exponent = s.exponent - (difference & pFirst);
    const std::uint64_t bigNegative = Select(first, pNegative, sNegative);
    // All ones for a difference: the smaller term negated (two's complement) and added.
    const std::uint64_t opposite = 0 - (sNegative ^ pNegative);
    const std::uint64_t yLo = ((small << (62u - distance)) ^ opposite) - opposite;
    const std::uint64_t yHi =
        ((small >> (2u + distance)) ^ opposite) + (opposite & (yLo == 0 ? 1u : 0u));
    const std::uint64_t xLo = big << 62;
    std::uint64_t lo = xLo + yLo;
    std::uint64_t hi = (big >> 2) + yHi + (lo < xLo ? 1u : 0u);
    // Negative only with equal exponents and the smaller term the larger: negated back.
    const std::uint64_t turned = 0 - (hi >> 63);
    const std::uint64_t negative = bigNegative ^ (turned & 1u);
    lo = (lo ^ turned) - turned;
    hi = (hi ^ turned) + (turned & (lo == 0 ? 1u : 0u));
    if (hi == 0) [[unlikely]]  // cancelled past 64 bits, or to zero
        return false;
    // The top (bit 126 at most) brought to bit 127, every bit below it kept.
    const auto shift = static_cast<unsigned>(std::countl_zero(hi));  // 1..63
    std::uint64_t m =
        detail::RoundedByTheBitsBelow((hi << shift) | (lo >> (64u - shift)), lo << shift);
    std::int32_t e = exponent + 2 - static_cast<std::int32_t>(shift);
    if (m == 0) [[unlikely]] {  // all ones rounded up
        m = vcl::float80::kIntegerBit;
        ++e;
    }
    z = {m, e, static_cast<std::uint32_t>(negative)};
    return true;
}

// s - r x u, rounded twice as Subtract(s, Multiply(r, u)), for safe factors r and u and s a
// zero or a normal value (or kUnfit: then kUnfit).
inline Unpacked SubtractProduct(Unpacked s, Unpacked r, Unpacked u) {
    const Unpacked p = ProductOfSafeFactors(r, u);
    Unpacked z;
    return TrySubtract(s, p, z) ? z : SubtractInGeneral(s, p);
}

// The most steps an element of the fast elimination goes through (so n <= 64), for the
// ranges below.
constexpr std::int32_t kMostFastSteps = 63;

inline bool IsSafe(Unpacked v) {
    return static_cast<std::uint32_t>(v.exponent - (vcl::float80::kExponentBias - 0xF00)) <=
               2 * 0xF00 &&
           (v.significand & vcl::float80::kIntegerBit) != 0;
}

// The fast elimination starts only where every element of the n x n source is a safe factor.
inline bool AllSafeFactors(const Extended* const* source, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n; ++k)
            if (!vcl::float80::IsSafeFactor(vcl::float80::BitsAt(&source[j][k]))) return false;
    return true;
}

// A row's pivot, once finished: d multiplied by it, and its divisor for the factors below it.
inline vcl::float80::Divisor TakePivot(Bits pivot, Bits& d) {
    d = vcl::float80::Multiply(d, pivot);
    return vcl::float80::PrepareDivisor(pivot);
}
}  // namespace dmatrix::portable::steps
