#pragma once
// 80-bit values compared as their ten bytes, and printed as their image on a mismatch; values
// written in the tests as long double literals, as 80-bit values on every processor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vcl/core/float80/Extended.h"
#include "vcl/core/float80/Float80.h"
#include "vcl/core/float80/Layout.h"

namespace testsupport {
using vcl::float80::FromParts;
using vcl::float80::HexImage;
using vcl::float80::ImageOf;
using vcl::float80::kDefaultNaN;
using vcl::float80::kExponentBias;
using vcl::float80::kExponentMask;
using vcl::float80::kIntegerBit;
using vcl::float80::kSignBit;
using vcl::float80::kSignificandBits;

// A value the tests write as a long double literal: the literal itself on the x87; elsewhere
// (long double a 128-bit quad, which holds every 80-bit value exactly) the same number in the
// 80-bit format, rounded to nearest (ties to even) as the x87's reading of the literal would
// round it where it has more digits. NaNs become the unit's quiet NaN of that sign.
inline Extended ExtendedOf(long double v) {
#if STREAMDET_X87
    return v;
#else
    const std::uint16_t sign = std::signbit(v) ? kSignBit : 0;
    if (std::isnan(v)) return FromParts(sign | kExponentMask, kDefaultNaN.significand);
    if (std::isinf(v)) return FromParts(sign | kExponentMask, kIntegerBit);
    if (v == 0) return FromParts(sign, 0);
    int exponent = 0;
    std::frexp(std::fabs(v), &exponent);  // |v| = f x 2^exponent, f in [0.5, 1)
    int biased = exponent - 1 + kExponentBias;
    // |v| in units of its last place: 2^(exponent - 64), or the denormals' 2^(1 - 16383 - 63).
    const long double units =
        std::ldexp(std::fabs(v), biased >= 1 ? kSignificandBits - exponent
                                             : kExponentBias - 1 + (kSignificandBits - 1));
    const long double whole = std::floor(units);
    const long double rest = units - whole;
    auto significand = static_cast<std::uint64_t>(whole);
    if (rest > 0.5L || (rest == 0.5L && (significand & 1) != 0)) ++significand;
    if (biased >= 1 && significand == 0) {  // rounded up to the next power of two
        significand = kIntegerBit;
        ++biased;
    }
    if (biased < 1) biased = (significand & kIntegerBit) != 0 ? 1 : 0;
    if (biased >= kExponentMask) return FromParts(sign | kExponentMask, kIntegerBit);
    return FromParts(static_cast<std::uint16_t>(sign | biased), significand);
#endif
}

// The other way: the 80-bit value as a long double of the same number (for the C library's
// printf and strtold). Finite values only.
inline long double LongDoubleOf(Extended v) {
#if STREAMDET_X87
    return v;
#else
    const std::uint16_t signExponent = vcl::float80::SignExponentOf(v);
    const int biased = signExponent & kExponentMask;
    const long double magnitude =
        std::ldexp(static_cast<long double>(vcl::float80::SignificandOf(v)),
                   (biased == 0 ? 1 : biased) - kExponentBias - (kSignificandBits - 1));
    return (signExponent & kSignBit) != 0 ? -magnitude : magnitude;
#endif
}

inline ::testing::AssertionResult SameBits(Extended actual, Extended expected) {
    if (vcl::float80::SameBits(actual, expected)) return ::testing::AssertionSuccess();
#if STREAMDET_X87
    return ::testing::AssertionFailure()
           << HexImage(actual) << " (" << static_cast<double>(actual) << ") where "
           << HexImage(expected) << " (" << static_cast<double>(expected) << ") was expected";
#else
    return ::testing::AssertionFailure()
           << HexImage(actual) << " where " << HexImage(expected) << " was expected";
#endif
}
}  // namespace testsupport

#define EXPECT_SAME_BITS(actual, expected) \
    EXPECT_TRUE(::testsupport::SameBits((actual), (expected)))
