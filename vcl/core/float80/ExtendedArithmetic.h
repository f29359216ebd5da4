#pragma once
// The extended format's four operations in integer arithmetic alone, as the x87 unit computes
// them with precision control at 64 bits, rounding to nearest (ties to even) and every
// exception masked. No floating point enters here, so the same bits come out on any processor.
//
// A value is given as its two fields (the layout of Layout.h): the 64-bit significand with an
// explicit integer bit and the 16-bit sign and biased exponent. The unit reads them so:
// - exponent 1..0x7FFE, integer bit set: normal; integer bit clear: unnormal (unsupported);
// - exponent 0: zero (significand 0), denormal (integer bit clear) or pseudo-denormal (set);
//   both are read as significand x 2^(1 - 16383 - 63);
// - exponent 0x7FFF, integer bit set: infinity (fraction 0), quiet NaN (bit 62 set) or
//   signalling NaN; integer bit clear: pseudo-infinity or pseudo-NaN (unsupported).
//
// What every operation shares, as measured on the unit:
// - An unsupported operand makes the operation invalid, whatever the other one is, NaN too.
// - Invalid operations (unsupported operand, inf - inf, 0 x inf, 0 / 0, inf / inf) give the
//   default NaN, sign set, significand 0xC000000000000000.
// - Otherwise a NaN operand gives a NaN, quieted (bit 62 set): a quiet NaN before a signalling
//   one; of two of the same kind the larger significand, and on equal significands the
//   positive one. Operand order never matters.
// - A finite result is the exact result rounded once: to 64 bits where it is normal, to the
//   denormal grid (units of 2^(1 - 16383 - 63)) where it is below the smallest normal, so that
//   gradual underflow rounds once; a result that rounds past the largest finite value is an
//   infinity. Exact zero results of an addition are +0 unless both terms are -0.
// - Finite non-zero results are always encoded canonically: a pseudo-denormal operand comes
//   back as a normal (exponent 1), a denormal stays a denormal.
#include <bit>
#include <cstdint>

#include "vcl/core/float80/Layout.h"

namespace vcl::float80 {
namespace arithmetic_detail {
// The top bit of a 64-bit word: the significand's integer bit, and the half of a word's
// rounding.
constexpr std::uint64_t kTopBit = kIntegerBit;

// A 128-bit unsigned value as two halves: the compilers we build with give better code for
// these few operations spelt out than for a generic 128-bit type, and it needs none.
struct Wide {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ using Uint128 = unsigned __int128;  // the compiler's own, where it has one
#endif

// a x b from four 32 x 32-bit products, for compilers without a 128-bit type. The middle
// column takes one cross product whole: (2^32 - 1)^2 + 2 (2^32 - 1) is 2^64 - 1, so it cannot
// carry out; the low half is the 64-bit product itself.
constexpr Wide MultiplyWideByHalves(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + hl;
    return {hh + (lh >> 32) + (middle >> 32), a * b};
}

// WebAssembly has a 128-bit type but no 64 x 64-bit multiply to the high half: its compilers
// make every 128-bit product a call (__multi3), slower than the four products in line.
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
#define STREAMDET_WIDE_PRODUCT_IN_128_BITS 1
#endif

constexpr Wide MultiplyWide(std::uint64_t a, std::uint64_t b) {
#if defined(STREAMDET_WIDE_PRODUCT_IN_128_BITS)
    const Uint128 p = static_cast<Uint128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    return MultiplyWideByHalves(a, b);
#endif
}

// x >> n for n >= 0, with every bit shifted out ORed into bit 0 (the sticky bit).
constexpr Wide ShiftRightSticky(Wide x, int n) {
    if (n == 0) return x;
    if (n < 64) {
        const bool lost = (x.lo << (64 - n)) != 0;
        return {x.hi >> n, (x.hi << (64 - n)) | (x.lo >> n) | (lost ? 1u : 0u)};
    }
    if (n < 128) {
        const std::uint64_t lostBits = n == 64 ? x.lo : (x.lo | (x.hi << (128 - n)));
        return {0, (n == 64 ? x.hi : x.hi >> (n - 64)) | (lostBits != 0 ? 1u : 0u)};
    }
    return {0, (x.hi | x.lo) != 0 ? 1u : 0u};
}

// x << n for 0 <= n < 128, nothing of value lost (the caller shifts out leading zeros only).
constexpr Wide ShiftLeft(Wide x, int n) {
    if (n == 0) return x;
    if (n < 64) return {(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
    return {x.lo << (n - 64), 0};
}

constexpr int LeadingZeros(Wide x) {
    return x.hi != 0 ? std::countl_zero(x.hi) : 64 + std::countl_zero(x.lo);
}

constexpr Bits Pack(bool negative, int biased, std::uint64_t significand) {
    return {significand,
            static_cast<std::uint16_t>((negative ? kSignBit : 0) | static_cast<unsigned>(biased))};
}

constexpr Bits Infinity(bool negative) { return Pack(negative, kExponentMask, kTopBit); }
constexpr Bits Zero(bool negative) { return Pack(negative, 0, 0); }

// The fast paths: both operands normal with exponent fields in this range, where no sum,
// difference, product or quotient can overflow or come near the denormal range, and none is
// a zero, an infinity or a NaN. Every value of a compute step is far inside it.
constexpr unsigned kFastLowest = 0x2100;
constexpr unsigned kFastSpan = 0x5EFF - kFastLowest;

constexpr bool InFastRange(Bits v) {
    return static_cast<unsigned>((v.signExponent & kExponentMask) - kFastLowest) <= kFastSpan &&
           (v.significand & kTopBit) != 0;
}

constexpr bool NegativeOf(Bits v) { return (v.signExponent & kSignBit) != 0; }
constexpr int ExponentOf(Bits v) { return v.signExponent & kExponentMask; }

// m (top bit set) with `round` the next bit and `sticky` whether any bit after it is set,
// rounded to nearest even; a carry out of the top goes one exponent up. Written without
// branches on the data (they would be mispredicted half the time), as are the fast paths.
constexpr Bits RoundNormal(bool negative, int exponent, std::uint64_t m, std::uint64_t round,
                           std::uint64_t sticky) {
    m += round & (sticky | m) & 1u;  // round, sticky: 0 or 1
    if (m == 0) {                    // all ones rounded up
        m = kTopBit;
        ++exponent;
    }
    return Pack(negative, exponent, m);
}

// x where `mask` is all ones, y where it is zero.
constexpr std::uint64_t Select(std::uint64_t mask, std::uint64_t x, std::uint64_t y) {
    return y ^ ((x ^ y) & mask);
}

// The value z x 2^(exponent - 16383 - 127), z != 0 with its top bit (bit 127) set, rounded
// once to the format: to 64 bits, or to the denormal grid when exponent < 1; infinity past the
// largest finite value.
constexpr Bits RoundAndPack(bool negative, int exponent, Wide z) {
    if (exponent < 1) {
        z = ShiftRightSticky(z, 1 - exponent);
        exponent = 0;
    }
    std::uint64_t significand = z.hi;
    if (z.lo > kTopBit || (z.lo == kTopBit && (significand & 1u) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top: 1.000... one exponent up
            significand = kTopBit;
            ++exponent;
        } else if (exponent == 0 && significand == kTopBit) {
            exponent = 1;  // a denormal rounded up to the smallest normal
        }
    }
    if (exponent >= kExponentMask) return Infinity(negative);
    return Pack(negative, exponent, significand);
}

// Shifts out the leading zeros of z (not 0) and rounds, exponent counted as for RoundAndPack
// once bit 127 is the top.
constexpr Bits NormalizeRoundAndPack(bool negative, int exponent, Wide z) {
    const int shift = LeadingZeros(z);
    return RoundAndPack(negative, exponent - shift, ShiftLeft(z, shift));
}

// An operand as the unit reads it.
enum class Kind { kZero, kFinite, kInfinity, kQuietNaN, kSignalingNaN, kUnsupported };

struct Operand {
    Kind kind = Kind::kZero;
    bool negative = false;
    int exponent = 0;  // biased; 1 for denormals and pseudo-denormals
    std::uint64_t significand = 0;
};

// The unit's reading of the layout's encodings.
constexpr Operand Classify(Bits v) {
    Operand x;
    x.negative = (v.signExponent & kSignBit) != 0;
    x.exponent = v.signExponent & kExponentMask;
    x.significand = v.significand;
    switch (EncodingOf(v)) {
        case Encoding::Zero:
            x.kind = Kind::kZero;
            x.exponent = 1;
            break;
        case Encoding::Subnormal:
        case Encoding::PseudoDenormal:
            x.kind = Kind::kFinite;
            x.exponent = 1;
            break;
        case Encoding::Normal:
            x.kind = Kind::kFinite;
            break;
        case Encoding::Infinity:
            x.kind = Kind::kInfinity;
            break;
        case Encoding::NaN:
            x.kind = (v.significand & kQuietBit) != 0 ? Kind::kQuietNaN : Kind::kSignalingNaN;
            break;
        case Encoding::Unnormal:
        case Encoding::PseudoInfinity:
        case Encoding::PseudoNaN:
            x.kind = Kind::kUnsupported;
            break;
    }
    return x;
}

constexpr bool IsNaN(Kind k) { return k == Kind::kQuietNaN || k == Kind::kSignalingNaN; }

// The result when either operand is unsupported or a NaN, into r; false when neither is.
constexpr bool SpecialNaNResult(Bits a, const Operand& x, Bits b, const Operand& y, Bits& r) {
    if (x.kind == Kind::kUnsupported || y.kind == Kind::kUnsupported) {
        r = kDefaultNaN;
        return true;
    }
    const bool aNaN = IsNaN(x.kind), bNaN = IsNaN(y.kind);
    if (!aNaN && !bNaN) return false;
    Bits pick = aNaN ? a : b;
    if (aNaN && bNaN) {
        if (x.kind != y.kind) pick = x.kind == Kind::kQuietNaN ? a : b;
        else if (a.significand != b.significand) pick = a.significand > b.significand ? a : b;
        else pick = (a.signExponent & kSignBit) == 0 ? a : b;
    }
    r = {pick.significand | kQuietBit, pick.signExponent};
    return true;
}

// Finite non-zero significand brought to its top bit set, the exponent adjusted (may go below
// 1): for denormal and pseudo-denormal operands alike.
constexpr void Normalize(Operand& x) {
    const int shift = std::countl_zero(x.significand);
    x.significand <<= shift;
    x.exponent -= shift;
}

// |x| + |y| or |x| - |y| for finite x, y with x.exponent >= y.exponent, signs applied by the
// caller through `negative` (the sign of x).
constexpr Bits AddMagnitudes(bool negative, const Operand& x, const Operand& y, bool subtract) {
    const Wide big{x.significand, 0};
    const Wide small = ShiftRightSticky(Wide{y.significand, 0}, x.exponent - y.exponent);
    if (!subtract) {
        const Wide sum{big.hi + small.hi, small.lo};  // big's low half is zero
        if (sum.hi < big.hi) {
            // Carry out of bit 127: one place right, keeping the lost bit sticky.
            const Wide shifted = ShiftRightSticky(sum, 1);
            return RoundAndPack(negative, x.exponent + 1, {shifted.hi | kTopBit, shifted.lo});
        }
        if (sum.hi == 0 && sum.lo == 0) return Zero(negative);
        return NormalizeRoundAndPack(negative, x.exponent, sum);
    }
    // x's exponent is the larger; with equal exponents either significand may be larger.
    Wide minuend = big, subtrahend = small;
    if (minuend.hi < subtrahend.hi || (minuend.hi == subtrahend.hi && minuend.lo < subtrahend.lo)) {
        minuend = small;
        subtrahend = big;
        negative = !negative;
    }
    const Wide difference{minuend.hi - subtrahend.hi - (minuend.lo < subtrahend.lo ? 1u : 0u),
                          minuend.lo - subtrahend.lo};
    if (difference.hi == 0 && difference.lo == 0) return Zero(false);
    return NormalizeRoundAndPack(negative, x.exponent, difference);
}

// The two terms of a + (b with sign `negativeB`) for fast-range operands, the larger magnitude
// first (by exponent, then significand): the sum's sign, the larger's exponent and
// significand, and the smaller aligned to it as the 64 bits beside the larger's (hi) and the
// 64 below them (lo), the last bit sticky.
struct AlignedTerms {
    bool negative;
    int exponent;
    std::uint64_t big, hi, lo;
};
constexpr AlignedTerms AlignToTheLarger(Bits a, Bits b, bool negativeB) {
    const int exponentA = ExponentOf(a), exponentB = ExponentOf(b);
    const bool bFirst =
        (exponentB > exponentA) | ((exponentB == exponentA) & (b.significand > a.significand));
    const std::uint64_t first = 0 - static_cast<std::uint64_t>(bFirst);
    AlignedTerms t{};
    t.negative = (bFirst & negativeB) | (!bFirst & NegativeOf(a));
    t.exponent = static_cast<int>(Select(first, static_cast<std::uint64_t>(exponentB),
                                         static_cast<std::uint64_t>(exponentA)));
    t.big = Select(first, b.significand, a.significand);
    const std::uint64_t small = Select(first, a.significand, b.significand);
    const int difference = exponentA - exponentB;
    const auto distance = static_cast<unsigned>(difference < 0 ? -difference : difference);
    if (distance < 64) {
        t.hi = small >> distance;
        t.lo = Select(0 - static_cast<std::uint64_t>(distance != 0),
                      small << ((64u - distance) & 63u), 0);
    } else {
        t.lo = ShiftRightSticky(Wide{small, 0}, static_cast<int>(distance)).lo;
    }
    return t;
}

// a + (b with sign `negativeB`) for fast-range operands of opposite signs: the larger
// magnitude less the smaller one aligned to it, exactly in 128 bits and a sticky bit (enough
// for round to nearest), normalised and rounded once, as the general path does.
constexpr Bits SubtractInFastRange(Bits a, Bits b, bool negativeB) {
    const auto [negative, larger, big, hi, lo] = AlignToTheLarger(a, b, negativeB);
    int exponent = larger;
    const std::uint64_t zHi = big - hi - (lo != 0 ? 1u : 0u);
    const std::uint64_t zLo = 0 - lo;
    if (zHi == 0) {  // cancelled past 64 bits, or to zero
        if (zLo == 0) return Zero(false);
        return NormalizeRoundAndPack(negative, exponent, Wide{zHi, zLo});
    }
    const auto shift = static_cast<unsigned>(std::countl_zero(zHi));  // the cancelled bits
    const std::uint64_t m = (zHi << shift) | ((zLo >> 1) >> (63u - shift));
    const std::uint64_t rest = zLo << shift;
    exponent -= static_cast<int>(shift);
    return RoundNormal(negative, exponent, m, rest >> 63, (rest << 1) != 0 ? 1u : 0u);
}

// a + (b with sign `negativeB`) for operands in the fast range: the same rounding as the
// general path, without its case analysis.
constexpr Bits AddInFastRange(Bits a, Bits b, bool negativeB) {
    if (NegativeOf(a) != negativeB) return SubtractInFastRange(a, b, negativeB);
    const int difference = ExponentOf(a) - ExponentOf(b);
    const int differenceSign = difference >> 31;  // 0, or -1 when b's exponent is the larger
    const auto distance = static_cast<unsigned>((difference ^ differenceSign) - differenceSign);
    const auto bLarger = static_cast<std::uint64_t>(static_cast<std::int64_t>(differenceSign));
    const bool negative = negativeB;
    const int exponent = ExponentOf(a) - (difference & differenceSign);
    const std::uint64_t big = Select(bLarger, b.significand, a.significand);
    const std::uint64_t small = Select(bLarger, a.significand, b.significand);
    if (distance > 64) return Pack(negative, exponent, big);  // less than half the last place
    // small x 2^-distance as the 64 bits added to big and the 64 below them.
    const std::uint64_t added = distance >= 64 ? 0 : small >> (distance & 63u);
    const std::uint64_t below =
        Select(0 - static_cast<std::uint64_t>(distance != 0), small << ((64u - distance) & 63u), 0);
    const std::uint64_t sum = big + added;
    const std::uint64_t carry = sum < big ? 1u : 0u;  // out of the top: one place right
    const std::uint64_t carried = 0 - carry;
    const std::uint64_t m = Select(carried, (sum >> 1) | kTopBit, sum);
    // The rounding bits: with a carry, the bit shifted out and all of below; else below's top
    // and its rest.
    const std::uint64_t round = Select(carried, sum & 1u, below >> 63);
    const std::uint64_t rest = Select(carried, below, below << 1);
    return RoundNormal(negative, exponent + static_cast<int>(carry), m, round, rest != 0 ? 1u : 0u);
}

// The same sum for operands in the fast range, without a branch on their signs: both the
// sum and the difference of the magnitudes are formed and the one that applies is kept. Where
// the signs are mixed at random (the elimination's updates), this is faster than the branch.
constexpr Bits AddEitherSignInFastRange(Bits a, Bits b, bool negativeB) {
    const auto [negative, larger, big, hi, lo] = AlignToTheLarger(a, b, negativeB);
    int exponent = larger;
    const std::uint64_t subtract = 0 - static_cast<std::uint64_t>(NegativeOf(a) != negativeB);
    const std::uint64_t sumHi = big + hi;
    const std::uint64_t carry = ~subtract & (0 - static_cast<std::uint64_t>(sumHi < big));
    const std::uint64_t zHi = Select(subtract, big - hi - (lo != 0 ? 1u : 0u), sumHi);
    const std::uint64_t zLo = Select(subtract, 0 - lo, lo);
    if (zHi == 0 && carry == 0) {  // cancelled past 64 bits, or to zero
        if (zLo == 0) return Zero(false);
        return NormalizeRoundAndPack(negative, exponent, Wide{zHi, zLo});
    }
    // A carry: one place right. Otherwise the leading zeros of a difference shifted out (none
    // for a sum).
    const auto shift = static_cast<unsigned>(std::countl_zero(zHi | (carry & kTopBit)));
    const std::uint64_t m =
        Select(carry, (zHi >> 1) | kTopBit, (zHi << shift) | ((zLo >> 1) >> (63u - shift)));
    const std::uint64_t rest = Select(carry, (zHi << 63) | (zLo >> 1) | (zLo & 1u), zLo << shift);
    exponent += static_cast<int>(Select(carry, 1, 0 - static_cast<std::uint64_t>(shift)));
    return RoundNormal(negative, exponent, m, rest >> 63, (rest << 1) != 0 ? 1u : 0u);
}

// Out of line: the fast paths stay small where they are inlined.
#if defined(__GNUC__)
#define STREAMDET_SLOW_PATH [[gnu::noinline, gnu::cold]]
#else
#define STREAMDET_SLOW_PATH
#endif

STREAMDET_SLOW_PATH constexpr Bits AddSigned(Bits a, Bits b, bool negateB) {
    Operand x = Classify(a), y = Classify(b);
    Bits r;
    if (SpecialNaNResult(a, x, b, y, r)) return r;
    if (negateB) y.negative = !y.negative;
    const bool subtract = x.negative != y.negative;
    if (x.kind == Kind::kInfinity || y.kind == Kind::kInfinity) {
        if (x.kind == Kind::kInfinity && y.kind == Kind::kInfinity && subtract) return kDefaultNaN;
        return Infinity(x.kind == Kind::kInfinity ? x.negative : y.negative);
    }
    if (x.kind == Kind::kZero && y.kind == Kind::kZero) return Zero(x.negative && y.negative);
    if (x.kind == Kind::kZero) x.exponent = y.exponent;  // a zero term adds nothing
    if (y.kind == Kind::kZero) y.exponent = x.exponent;
    if (x.exponent >= y.exponent) return AddMagnitudes(x.negative, x, y, subtract);
    return AddMagnitudes(y.negative, y, x, subtract);
}
}  // namespace arithmetic_detail

// a + b, rounded as the unit rounds (see above). Commutative bit for bit.
constexpr Bits Add(Bits a, Bits b) {
    using namespace arithmetic_detail;
    if (InFastRange(a) && InFastRange(b)) return AddInFastRange(a, b, NegativeOf(b));
    return AddSigned(a, b, false);
}

// a - b: a + (-b) with b's sign flipped only after its NaN check, so that a NaN b comes back
// with its own sign, as on the unit. Its fast path takes no branch on the signs: the
// elimination subtracts products of either sign.
constexpr Bits Subtract(Bits a, Bits b) {
    using namespace arithmetic_detail;
    if (InFastRange(a) && InFastRange(b)) return AddEitherSignInFastRange(a, b, !NegativeOf(b));
    return AddSigned(a, b, true);
}

namespace arithmetic_detail {
// Multiply for any operands.
STREAMDET_SLOW_PATH constexpr Bits MultiplyInGeneral(Bits a, Bits b) {
    Operand x = Classify(a), y = Classify(b);
    Bits r;
    if (SpecialNaNResult(a, x, b, y, r)) return r;
    const bool negative = x.negative != y.negative;
    if (x.kind == Kind::kInfinity || y.kind == Kind::kInfinity) {
        if (x.kind == Kind::kZero || y.kind == Kind::kZero) return kDefaultNaN;
        return Infinity(negative);
    }
    if (x.kind == Kind::kZero || y.kind == Kind::kZero) return Zero(negative);
    // x.s y.s / 2^126 x 2^(ex + ey - 2 bias); as z / 2^127 x 2^(e - bias): e = ex + ey - bias + 1.
    return NormalizeRoundAndPack(negative, x.exponent + y.exponent - kExponentBias + 1,
                                 MultiplyWide(x.significand, y.significand));
}
}  // namespace arithmetic_detail

// a x b: sign the exclusive or of the signs; 0 x inf invalid; any other zero or infinity
// operand gives a zero or an infinity; finite results rounded once.
namespace arithmetic_detail {
constexpr Bits MultiplyInFastRange(Bits a, Bits b) {
    // The product of two top-bit-set significands has its top at bit 127 or 126.
    const bool negative = NegativeOf(a) != NegativeOf(b);
    const Wide p = MultiplyWide(a.significand, b.significand);
    const auto shift = static_cast<unsigned>(1u - (p.hi >> 63));  // top at bit 126: one left
    const std::uint64_t hi = (p.hi << shift) | ((p.lo >> 63) & shift);
    const std::uint64_t lo = p.lo << shift;
    const int exponent =
        ExponentOf(a) + ExponentOf(b) - kExponentBias + 1 - static_cast<int>(shift);
    return RoundNormal(negative, exponent, hi, lo >> 63, (lo << 1) != 0 ? 1u : 0u);
}
}  // namespace arithmetic_detail

constexpr Bits Multiply(Bits a, Bits b) {
    using namespace arithmetic_detail;
    if (InFastRange(a) && InFastRange(b)) return MultiplyInFastRange(a, b);
    return MultiplyInGeneral(a, b);
}

// For loops that check their operands once rather than every operation.
//
// A safe factor is a normal value within 2^+-3840 of 1 in magnitude: the product of two of
// them, and the sum of up to 1024 such products of one sign, stay far inside the range where
// nothing can overflow or underflow.
constexpr bool IsSafeFactor(Bits v) {
    return static_cast<unsigned>((v.signExponent & kExponentMask) - (kExponentBias - 0xF00)) <=
               2 * 0xF00 &&
           (v.significand & arithmetic_detail::kTopBit) != 0;
}
constexpr bool IsPositiveSafeFactor(Bits v) {
    return IsSafeFactor(v) && (v.signExponent & kSignBit) == 0;
}
// s + a x b, as Add(Multiply(a, b), s) rounds it (twice), for safe factors a, b and s either
// a product of two safe factors or such a sum of up to 1023 of them: the operations without
// their checks.
constexpr Bits AddProductOfSafeFactors(Bits s, Bits a, Bits b) {
    using namespace arithmetic_detail;
    return AddInFastRange(MultiplyInFastRange(a, b), s, false);
}
// a x b for safe factors of either sign (Multiply without its checks).
constexpr Bits MultiplySafeFactors(Bits a, Bits b) {
    return arithmetic_detail::MultiplyInFastRange(a, b);
}

// s - a x b, as Subtract(s, MultiplySafeFactors(a, b)) rounds it, for safe factors a, b of
// either sign and any s (the elimination's update). Where s is in the fast range, the terms
// are ordered by exponent alone and the sum or difference of their magnitudes formed in one
// 128-bit step, the smaller one negated for a difference; a difference of equal exponents
// that comes out negative is negated back. What that cannot round on its own (a term below
// the last place, a cancellation of 64 bits or more, zero) goes the general way.
constexpr Bits SubtractProductOfSafeFactors(Bits s, Bits a, Bits b) {
    using namespace arithmetic_detail;
    const Bits p = MultiplyInFastRange(a, b);
    if (!InFastRange(s)) [[unlikely]]
        return AddSigned(s, p, true);
    const std::uint64_t sNegative = static_cast<std::uint64_t>(s.signExponent >> 15);
    const std::uint64_t pNegative = static_cast<std::uint64_t>(p.signExponent >> 15) ^ 1u;
    const int difference = ExponentOf(s) - ExponentOf(p);
    // All ones where p's exponent is the larger: masks, as the terms' sizes and signs are as
    // good as random here and branches on them would be mispredicted half the time.
    const int pFirst = difference >> 31;
    const auto first = static_cast<std::uint64_t>(static_cast<std::int64_t>(pFirst));
    const std::uint64_t big = Select(first, p.significand, s.significand);
    const std::uint64_t small = Select(first, s.significand, p.significand);
    int exponent = ExponentOf(s) - (difference & pFirst);
    std::uint64_t negative = Select(first, pNegative, sNegative);
    const auto distance = static_cast<unsigned>((difference ^ pFirst) - pFirst);
    if (distance >= 64) [[unlikely]]
        return AddSigned(s, p, true);
    // small x 2^-distance as (hi:lo), negated for a difference, added to (big:0).
    const std::uint64_t hi = small >> distance;
    const std::uint64_t lo = (small << (63u - distance)) << 1;
    const std::uint64_t subtract = 0 - (sNegative ^ pNegative);
    const std::uint64_t zLo = (lo ^ subtract) - subtract;
    std::uint64_t zHi = big + ((hi ^ subtract) + (subtract & (lo == 0 ? 1u : 0u)));
    const std::uint64_t carry = ~subtract & (0 - static_cast<std::uint64_t>(zHi < big));
    // Only with equal exponents can the subtrahend be the larger (then lo and zLo are 0).
    const std::uint64_t turned = subtract & (0 - static_cast<std::uint64_t>(zHi > big));
    zHi = (zHi ^ turned) - turned;
    negative ^= turned & 1u;
    if (zHi == 0) [[unlikely]]  // cancelled past 64 bits, or to zero
        return AddSigned(s, p, true);
    // A carry: one place right, the bit shifted out kept sticky. Otherwise the leading zeros
    // of a difference shifted out (none for a sum).
    const auto shift = static_cast<unsigned>(std::countl_zero(zHi | (carry & kTopBit)));
    const std::uint64_t m =
        Select(carry, (zHi >> 1) | kTopBit, (zHi << shift) | ((zLo >> 1) >> (63u - shift)));
    const std::uint64_t rest = Select(carry, (zHi << 63) | (zLo >> 1) | (zLo & 1u), zLo << shift);
    exponent += static_cast<int>(Select(carry, 1, 0 - static_cast<std::uint64_t>(shift)));
    return RoundNormal(negative != 0, exponent, m, rest >> 63, (rest << 1) != 0 ? 1u : 0u);
}

// WebAssembly passes a structure by value through memory. Where the compiler leaves a call
// with such arguments for the link's optimiser (wasm-opt) to inline, their copies stay in the
// linear memory's stack, and a loop of these steps kept its sum there, stored and loaded again
// at every term; inlined by the compiler, the values stay in locals (the engines' registers).
#if defined(__wasm__)
#define STREAMDET_INLINE_FOR_WASM [[gnu::always_inline]]
#else
#define STREAMDET_INLINE_FOR_WASM
#endif

// A positive safe factor, or a product or sum of them as above, unpacked for a loop that
// keeps its values so from start to end (the product's sums): the significand, top bit set,
// and the biased exponent, with no sign and no classes to look at.
struct Magnitude {
    std::uint64_t significand = 0;
    std::int64_t exponent = 0;
};

constexpr Magnitude MagnitudeOf(Bits v) { return {v.significand, v.signExponent & kExponentMask}; }
constexpr Bits BitsOf(Magnitude m) {
    return {m.significand, static_cast<std::uint16_t>(m.exponent)};
}

namespace arithmetic_detail {
// m rounded to nearest even by the 64 bits below it, `below` (its top the round bit): m or
// m + 1, 0 where all ones rounded up. Adding half a unit less one, and one more where m is
// odd, carries out of `below` exactly where it is past the half, or at it with m odd.
constexpr std::uint64_t RoundedByTheBitsBelow(std::uint64_t m, std::uint64_t below) {
    const std::uint64_t half = (kTopBit - 1) + (m & 1u);
    return m + ((below + half) < half ? 1u : 0u);
}
}  // namespace arithmetic_detail

// a x b for positive safe factors, rounded: MultiplySafeFactors on unpacked values. Where the
// product's top is bit 126, the product doubled (added to itself) brings it to bit 127.
STREAMDET_INLINE_FOR_WASM constexpr Magnitude MultiplyPositiveSafeFactors(Magnitude a,
                                                                          Magnitude b) {
    using namespace arithmetic_detail;
    const Wide p = MultiplyWide(a.significand, b.significand);
    const std::uint64_t top = p.hi >> 63;
#if defined(__wasm__)
    // There the shifts by one place or none cost less than the carry's comparison.
    const std::uint64_t left = top ^ 1u;
    const std::uint64_t hi = (p.hi << left) | ((p.lo >> 63) & left);
    const std::uint64_t lo = p.lo << left;
#else
    const std::uint64_t doubled = top - 1;  // all ones where the top is bit 126
    const std::uint64_t lo = p.lo + (p.lo & doubled);
    const std::uint64_t hi = p.hi + (p.hi & doubled) + (lo < p.lo ? 1u : 0u);
#endif
    Magnitude r{RoundedByTheBitsBelow(hi, lo),
                a.exponent + b.exponent - kExponentBias + static_cast<std::int64_t>(top)};
    if (r.significand == 0) [[unlikely]] {  // all ones rounded up
        r.significand = kTopBit;
        ++r.exponent;
    }
    return r;
}

// s + p, rounded, for s and p as AddProductOfSafeFactors takes them (both positive).
STREAMDET_INLINE_FOR_WASM constexpr Magnitude AddPositive(Magnitude s, Magnitude p) {
    using namespace arithmetic_detail;
    // A branch, not masks: once the sum has grown past its first terms it is always the larger,
    // and the predicted branch costs less than selecting both ways.
    const bool pLarger = p.exponent > s.exponent;
    const std::uint64_t big = pLarger ? p.significand : s.significand;
    const std::uint64_t small = pLarger ? s.significand : p.significand;
    std::int64_t exponent = pLarger ? p.exponent : s.exponent;
    const auto distance =
        static_cast<std::uint64_t>(pLarger ? p.exponent - s.exponent : s.exponent - p.exponent);
    std::uint64_t added = 0, below = 0;  // small x 2^-distance: the part added to big, the rest
    if (distance < 64) [[likely]] {
        added = small >> distance;
        below = (small << (63u - distance)) << 1;
    } else {
        below = distance == 64 ? small : 1u;  // past the round bit only the sticky bit is left
    }
    const std::uint64_t sum = big + added;
    const std::uint64_t carry = sum < big ? 1u : 0u;  // out of the top: one place right
    const std::uint64_t carried = 0 - carry;
    std::uint64_t m = Select(carried, (sum >> 1) | kTopBit, sum);
    const std::uint64_t round = Select(carried, sum & 1u, below >> 63);
    const std::uint64_t rest = Select(carried, below, below << 1);
    m += round & ((rest != 0 ? 1u : 0u) | m) & 1u;
    exponent += static_cast<std::int64_t>(carry);
    if (m == 0) [[unlikely]] {  // all ones rounded up
        m = kTopBit;
        ++exponent;
    }
    return {m, exponent};
}

// s + p as AddPositive rounds it, for the sum s of such a dot product and the next product p:
// once past its first terms the sum is the larger and the addition carries out of the top only
// where the sum passes a power of two, a few times in fifty, so those cases, and the rare ones
// (p the larger or 64 places and more below, all ones rounded up), take a branch to AddPositive
// and the rest is the aligned addition and its rounding alone.
STREAMDET_INLINE_FOR_WASM constexpr Magnitude AddToTheLargerSum(Magnitude s, Magnitude p) {
    using namespace arithmetic_detail;
    const auto distance = static_cast<std::uint64_t>(s.exponent - p.exponent);
    if (distance >= 64) [[unlikely]]  // p the larger (the difference wrapped), or far below
        return AddPositive(s, p);
    const std::uint64_t sum = s.significand + (p.significand >> distance);
    if (sum < s.significand) [[unlikely]]  // a carry out of the top
        return AddPositive(s, p);
    const std::uint64_t m = RoundedByTheBitsBelow(sum, (p.significand << (63u - distance)) << 1);
    if (m == 0) [[unlikely]]  // all ones rounded up
        return AddPositive(s, p);
    return {m, s.exponent};
}

// s + a x b as AddProductOfSafeFactors rounds it, on unpacked values.
STREAMDET_INLINE_FOR_WASM constexpr Magnitude AddProductOfPositiveSafeFactors(Magnitude s,
                                                                              Magnitude a,
                                                                              Magnitude b) {
    return AddToTheLargerSum(s, MultiplyPositiveSafeFactors(a, b));
}

namespace arithmetic_detail {
// (hi:lo) / d for hi < d (so the quotient fits 64 bits), with the remainder, one quotient bit
// a step, for compilers without a 128-bit type.
constexpr std::uint64_t DivideWideBitwise(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                          std::uint64_t& remainder) {
    std::uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        const bool carry = (hi & kTopBit) != 0;
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        q <<= 1;
        if (carry || hi >= d) {
            hi -= d;
            q |= 1u;
        }
    }
    remainder = hi;
    return q;
}

constexpr std::uint64_t DivideWide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                   std::uint64_t& remainder) {
#if defined(__SIZEOF_INT128__)
    const Uint128 n = (static_cast<Uint128>(hi) << 64) | lo;
    const auto q = static_cast<std::uint64_t>(n / d);
    // The remainder is below d: its low 64 bits are all of it (and no 128-bit product).
    remainder = lo - q * d;
    return q;
#else
    return DivideWideBitwise(hi, lo, d, remainder);
#endif
}

// x / y for finite non-zero x, y with their significands' top bits set, rounded once from 128
// quotient bits and a sticky remainder; `divideWide` is a 128/64-bit step as DivideWide.
template <class DivideStep>
constexpr Bits QuotientOfNormalized(bool negative, const Operand& x, const Operand& y,
                                    DivideStep divideWide) {
    // Numerator x.s x 2^64, halved when x.s >= y.s, so that the quotient's top bit is bit 127.
    int exponent = x.exponent - y.exponent + kExponentBias - 1;
    std::uint64_t hi = x.significand, lo = 0;
    if (x.significand >= y.significand) {
        lo = hi << 63;
        hi >>= 1;
        ++exponent;
    }
    std::uint64_t remainder = 0;
    const std::uint64_t qHi = divideWide(hi, lo, remainder);
    std::uint64_t qLo = divideWide(remainder, 0, remainder);
    if (remainder != 0) qLo |= 1u;
    return RoundAndPack(negative, exponent, {qHi, qLo});
}

// floor((2^128 - 1) / d) - 2^64 for d with its top bit set: the reciprocal that
// DivideByReciprocal divides with.
constexpr std::uint64_t ReciprocalOf(std::uint64_t d) {
    std::uint64_t remainder = 0;
    return DivideWide(~d, ~std::uint64_t{0}, d, remainder);
}

// (hi:lo) / d for hi < d and d with its top bit set, with the remainder, from d's reciprocal v:
// the quotient estimated from v x hi is at most two below the true one, and the two
// corrections are made without branches (Moeller and Granlund's division by an invariant
// integer).
constexpr std::uint64_t DivideByReciprocal(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                           std::uint64_t v, std::uint64_t& remainder) {
    const Wide estimate = MultiplyWide(v, hi);
    const std::uint64_t q0 = estimate.lo + lo;
    std::uint64_t q1 = estimate.hi + hi + (q0 < lo ? 1u : 0u) + 1u;
    std::uint64_t r = lo - q1 * d;
    const std::uint64_t over = 0 - static_cast<std::uint64_t>(r > q0);  // one too many
    q1 += over;
    r += d & over;
    const std::uint64_t under = 0 - static_cast<std::uint64_t>(r >= d);  // one too few
    q1 -= under;
    r -= d & under;
    remainder = r;
    return q1;
}
}  // namespace arithmetic_detail

// a / b: sign the exclusive or of the signs; 0 / 0 and inf / inf invalid; x / 0 an infinity
// (division by zero masked), x / inf and 0 / x zeros; finite quotients rounded once from 128
// quotient bits and a sticky remainder.
constexpr Bits Divide(Bits a, Bits b) {
    using namespace arithmetic_detail;
    Operand x = Classify(a), y = Classify(b);
    Bits r;
    if (SpecialNaNResult(a, x, b, y, r)) return r;
    const bool negative = x.negative != y.negative;
    if (x.kind == Kind::kInfinity)
        return y.kind == Kind::kInfinity ? kDefaultNaN : Infinity(negative);
    if (y.kind == Kind::kInfinity) return Zero(negative);
    if (y.kind == Kind::kZero) return x.kind == Kind::kZero ? kDefaultNaN : Infinity(negative);
    if (x.kind == Kind::kZero) return Zero(negative);
    Normalize(x);
    Normalize(y);
    return QuotientOfNormalized(negative, x, y,
                                [&y](std::uint64_t hi, std::uint64_t lo, std::uint64_t& remainder) {
                                    return DivideWide(hi, lo, y.significand, remainder);
                                });
}

// For many divisions by one value (the elimination divides a column by its pivot): the
// divisor's reciprocal found once, so that each division needs two multiplications where it
// needed two 128-bit divisions.
struct Divisor {
    Bits value;
    bool finite = false;  // finite and not zero: the reciprocal below applies
    int exponent = 0;     // normalised, as Divide reads it
    std::uint64_t significand = 0;
    std::uint64_t reciprocal = 0;
};

constexpr Divisor PrepareDivisor(Bits b) {
    using namespace arithmetic_detail;
    Divisor d;
    d.value = b;
    Operand y = Classify(b);
    if (y.kind != Kind::kFinite) return d;
    Normalize(y);
    d.finite = true;
    d.exponent = y.exponent;
    d.significand = y.significand;
    d.reciprocal = ReciprocalOf(y.significand);
    return d;
}

// a / b.value, bit for bit as Divide(a, b.value).
constexpr Bits DivideBy(Bits a, const Divisor& b) {
    using namespace arithmetic_detail;
    Operand x = Classify(a);
    if (!b.finite || x.kind != Kind::kFinite) return Divide(a, b.value);
    Normalize(x);
    const Operand y{Kind::kFinite, NegativeOf(b.value), b.exponent, b.significand};
    return QuotientOfNormalized(x.negative != y.negative, x, y,
                                [&b](std::uint64_t hi, std::uint64_t lo, std::uint64_t& remainder) {
                                    return DivideByReciprocal(hi, lo, b.significand, b.reciprocal,
                                                              remainder);
                                });
}

// a == b as the unit compares: false when either is a NaN or unsupported; +0 == -0; denormals
// and pseudo-denormals by value.
constexpr bool Equal(Bits a, Bits b) {
    using namespace arithmetic_detail;
    Operand x = Classify(a), y = Classify(b);
    if (IsNaN(x.kind) || IsNaN(y.kind) || x.kind == Kind::kUnsupported ||
        y.kind == Kind::kUnsupported)
        return false;
    if (x.kind == Kind::kZero || y.kind == Kind::kZero) return x.kind == y.kind;
    if (x.negative != y.negative || x.kind != y.kind) return false;
    if (x.kind == Kind::kInfinity) return true;
    Normalize(x);
    Normalize(y);
    return x.exponent == y.exponent && x.significand == y.significand;
}

// The integer v, exactly (every 32-bit integer fits the 64-bit significand).
constexpr Bits FromInteger(std::int64_t v) {
    if (v == 0) return {};
    const bool negative = v < 0;
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(v) + 1u : static_cast<std::uint64_t>(v);
    const int shift = std::countl_zero(magnitude);
    return arithmetic_detail::Pack(negative, kExponentBias + 63 - shift, magnitude << shift);
}
}  // namespace vcl::float80
