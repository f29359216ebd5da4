#pragma once
// 80-bit values compared as their ten bytes, and printed as their image on a mismatch; values
// written in the tests as literals (1.5_x80, 0x1p-16445_x80), the same 80-bit value on every
// processor whatever its long double; the C library's long double beside them where it holds
// every 80-bit value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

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

namespace literal_detail {
// A non-negative integer in 32-bit limbs, least significant first, no leading zero limbs.
using Big = std::vector<std::uint32_t>;

inline void Trim(Big& n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
}
inline void MultiplyAdd(Big& n, std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : n) {
        const std::uint64_t t = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}
inline Big ShiftedLeft(Big n, int bits) {
    if (n.empty()) return n;
    n.insert(n.begin(), static_cast<std::size_t>(bits / 32), 0u);
    if (bits % 32 != 0) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : n) {
            const std::uint32_t next = limb >> (32 - bits % 32);
            limb = limb << (bits % 32) | carry;
            carry = next;
        }
        if (carry != 0) n.push_back(carry);
    }
    return n;
}
inline int BitLength(const Big& n) {
    if (n.empty()) return 0;
    int top = 31;
    while ((n.back() >> top) == 0) --top;
    return static_cast<int>(32 * (n.size() - 1)) + top + 1;
}
inline int Compare(const Big& a, const Big& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}
inline void Subtract(Big& a, const Big& b) {  // a >= b
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t t = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
        borrow = t < 0 ? 1 : 0;
        a[i] = static_cast<std::uint32_t>(t + (borrow << 32));
    }
    Trim(a);
}

// The 80-bit value nearest p / q (ties to even), p and q > 0: normal, denormal or infinite.
inline Extended Nearest(const Big& p, const Big& q) {
    // e = floor(log2(p / q)); the last place is 2^(e - 63), or the denormals' 2^-16445.
    int e = BitLength(p) - BitLength(q);
    if (e >= 0 ? Compare(p, ShiftedLeft(q, e)) < 0 : Compare(ShiftedLeft(p, -e), q) < 0) --e;
    const int unit = (e < -16382 ? -16382 : e) - 63;
    Big n = unit <= 0 ? ShiftedLeft(p, -unit) : p;
    const Big d = unit <= 0 ? q : ShiftedLeft(q, unit);
    std::uint64_t significand = 0;  // floor(n / d) < 2^64, n the remainder
    for (int bit = 63; bit >= 0; --bit) {
        const Big shifted = ShiftedLeft(d, bit);
        if (Compare(n, shifted) >= 0) {
            Subtract(n, shifted);
            significand |= std::uint64_t{1} << bit;
        }
    }
    const int half = Compare(ShiftedLeft(n, 1), d);
    int biasedUnit = unit + 16383 + 63;  // the exponent field of a significand with bit 63 set
    if (half > 0 || (half == 0 && (significand & 1) != 0)) {
        if (++significand == 0) {
            significand = std::uint64_t{1} << 63;
            ++biasedUnit;
        }
    }
    const bool normal = (significand >> 63) != 0;
    if (biasedUnit >= 0x7FFF) return FromParts(0x7FFF, std::uint64_t{1} << 63);
    return FromParts(static_cast<std::uint16_t>(normal ? biasedUnit : 0), significand);
}

inline int DigitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace literal_detail

// The literal's own namespace, taken in whole (using namespace testsupport::literals).
inline namespace literals {
// A decimal or hexadecimal literal (integer or floating) as the 80-bit value nearest to it,
// rounded once, ties to even, as the x87's reading of a long double literal rounds: exact
// from its digits, never through the host's long double. A malformed literal ends the test
// program.
inline Extended operator""_x80(const char* text) {
    using namespace literal_detail;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* c = hex ? text + 2 : text;
    const std::uint32_t base = hex ? 16 : 10;
    Big digits;
    int scale = 0;  // the digits' value is digits x base^scale before the exponent
    bool point = false;
    for (; *c != '\0'; ++c) {
        if (*c == '.' && !point) {
            point = true;
            continue;
        }
        const int digit = DigitOf(*c);
        if (digit < 0 || (!hex && digit >= 10)) break;
        MultiplyAdd(digits, base, static_cast<std::uint32_t>(digit));
        if (point) --scale;
    }
    long exponent = 0;  // binary (p) for hex, decimal (e) otherwise
    if (*c == (hex ? 'p' : 'e') || *c == (hex ? 'P' : 'E'))
        exponent = std::strtol(c + 1, nullptr, 10);
    else if (*c != '\0') std::abort();
    Trim(digits);
    if (digits.empty()) return FromParts(0, 0);
    Big p = digits, q{1};
    int binary = hex ? static_cast<int>(exponent) + 4 * scale : 0;
    const int decimal = hex ? 0 : static_cast<int>(exponent) + scale;
    for (int i = 0; i < (decimal < 0 ? -decimal : decimal); ++i) {
        MultiplyAdd(decimal < 0 ? q : p, 5, 0);
        binary += decimal < 0 ? -1 : 1;
    }
    if (binary >= 0) p = ShiftedLeft(p, binary);
    else q = ShiftedLeft(q, -binary);
    return Nearest(p, q);
}
}  // namespace literals

// Whether long double holds every 80-bit value, so that the C library's conversions of it
// (printf, strtold, from_chars) can be set beside ours: the x87's format and IEEE quad, not
// double (32-bit ARM) or IBM's double-double (POWER).
inline constexpr bool kLongDoubleHoldsExtended =
    std::numeric_limits<long double>::digits >= 64 &&
    std::numeric_limits<long double>::max_exponent >= 16384 &&
    std::numeric_limits<long double>::min_exponent <= -16381;

// A long double of the C library (printf, strtold, from_chars) as an 80-bit value, where
// kLongDoubleHoldsExtended: itself on the x87; elsewhere (a 128-bit quad) the same number in
// the 80-bit format, rounded to nearest (ties to even). NaNs become the unit's quiet NaN of
// that sign.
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
