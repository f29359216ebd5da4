// The elimination's fast steps in vector lanes (matrix/LaneVectors.h): the eight elements
// of a row in two 256-bit registers of four on x86-64-v3 or four 128-bit ones of two on 64-bit
// ARM, side by side, so that their chains of steps overlap (on x86-64 three or four registers
// side by side measured no faster: the step is bound by its vector work, not by its chain).
// Compiled for the processor's lanes (on x86-64 for x86-64-v3, this file and the product's
// alone) and run only where the processor has them: it calls nothing and uses no library code,
// so no function compiled here can stand in for one of the plain build.
//
// Each step is steps::ProductOfSafeFactors and steps::TrySubtract, lane by lane, with the
// same results:
// - the 128-bit product of the significands from four 32 x 32-bit products (neither unit has a
//   wider multiply in lanes), brought to its top at bit 127 and rounded once;
// - the two terms aligned in 128 bits, the larger in magnitude first (so that a difference is
//   never negative), added or subtracted exactly;
// - the leading zeros counted through a double: the top 52 bits of the high half, or-ed into
//   the bits of 2^52 and 2^52 taken away, leave a double whose exponent is the top bit's place
//   (exact, as every integer below 2^52 is a double). A high half below 2^11 (the top 52 bits
//   cancelled) is left to the caller, as are a distance past 61 places and a product or a
//   result whose significand rounds up past all ones.
#include "matrix/EliminationLanes.h"

#include "matrix/LaneVectors.h"
#include "vcl/core/float80/Layout.h"

namespace dmatrix::portable::lanes {
namespace {
static_assert(kWidth % kLanesPerVector == 0, "the eight elements in whole vectors");
constexpr std::size_t kGroups = kWidth / kLanesPerVector;

struct Group {
    V significand, exponent, negative;
};

inline Group Loaded(const Values& s, std::size_t at) {
    return {Load(s.significand + at), Load(s.exponent + at), Load(s.negative + at)};
}
inline void Stored(Values& s, std::size_t at, const Group& g) {
    Store(s.significand + at, g.significand);
    Store(s.exponent + at, g.exponent);
    Store(s.negative + at, g.negative);
}

// The factor r(j, i) of one step in every lane: the halves of its significand, its exponent
// less the bias, and the sign of -r.
struct Factor {
    Halves significand;
    V exponent, opposite;
};

inline Factor FactorAt(const Factors& r, std::size_t i) {
    return {HalvesOf(r.significand[i]),
            Splat(static_cast<std::uint64_t>(r.exponent[i] - vcl::float80::kExponentBias)),
            Splat(r.negative[i] ^ 1u)};
}

// s - r x u in the lanes of one vector, into z; the lanes whose step is not the fast one set
// in `fail`. The shifts' counts are 0 to 64 in every lane that does not fail (a distance of at
// most 61 places, 1 to 52 leading zeros), and what a failed lane holds is never used.
inline void Step(const Group& s, const Factor& r, const PivotRows& u, std::size_t at, Group& z,
                 V& fail) {
    const V one = Splat(1);
    const V topBit = Splat(vcl::float80::kIntegerBit);
    const V sixtyFour = Splat(64);

    // The product r x u, rounded (steps::ProductOfSafeFactors).
    const auto [productHi, productLo] = WideProductOf(r.significand, Load(u.significand + at));
    const V productTop = productHi >> 63;
    const V left = productTop ^ one;  // one place left where the top is bit 126
    const V hi2 = ShiftLeftUpTo64(productHi, left) | ShiftRightUpTo64(productLo, sixtyFour - left);
    const V lo2 = ShiftLeftUpTo64(productLo, left);
    const V pm = RoundedByTheBitsBelow(hi2, lo2);
    const V pmCarried = Equal(pm, V{});  // all ones rounded up: left to the caller
    const V pe = r.exponent + Load(u.exponent + at) + productTop;
    const V pNegative = r.opposite ^ Load(u.negative + at);  // the sign of -p

    // s + (-p) (steps::TrySubtract).
    const V difference = s.exponent - pe;
    const V pExponentFirst = SignedGreater(V{}, difference);
    const V distance = (difference ^ pExponentFirst) - pExponentFirst;
    // p the larger in magnitude: by exponent, or with equal exponents by significand, so that
    // the difference below is never negative.
    const V first = pExponentFirst |
                    (Equal(difference, V{}) & SignedGreater(pm ^ topBit, s.significand ^ topBit));
    const V tooFar = SignedGreater(distance, Splat(61));
    const V big = Select(first, pm, s.significand);
    const V small = Select(first, s.significand, pm);
    const V exponent = s.exponent - (difference & pExponentFirst);
    const V bigNegative = Select(first, pNegative, s.negative);
    const V opposite = V{} - (s.negative ^ pNegative);
    const V yLo = (ShiftLeftUpTo64(small, Splat(62) - distance) ^ opposite) - opposite;
    const V yHi =
        (ShiftRightUpTo64(small, distance + Splat(2)) ^ opposite) - (opposite & Equal(yLo, V{}));
    const V xLo = big << 62;
    const V lo = xLo + yLo;
    const V carry = SignedGreater(xLo ^ topBit, lo ^ topBit);  // lo < xLo, unsigned
    const V hi = (big >> 2) + yHi - carry;

    // The leading zeros of hi (1..52) from the exponent of the double of its top 52 bits.
    const V top52 = hi >> 11;
    const V cancelled = Equal(top52, V{});
    const V twoTo52 = Splat(0x4330000000000000u);  // the bits of the double 2^52
    const DoubleV asDouble =
        __builtin_bit_cast(DoubleV, top52 | twoTo52) - __builtin_bit_cast(DoubleV, twoTo52);
    const V shift = Splat(1023 + 52) - (__builtin_bit_cast(V, asDouble) >> 52);
    const V m =
        RoundedByTheBitsBelow(ShiftLeftUpTo64(hi, shift) | ShiftRightUpTo64(lo, sixtyFour - shift),
                              ShiftLeftUpTo64(lo, shift));
    const V carried = Equal(m, V{});  // all ones rounded up: left to the caller
    z = {m, exponent + Splat(2) - shift, bigNegative};
    fail |= tooFar | cancelled | pmCarried | carried;
}

// All ones in the lanes whose bits are set, of the lanes `from`..`from` + kLanesPerVector - 1.
inline V LaneMask(std::uint32_t active, unsigned from) {
    V bits{};
    for (std::size_t l = 0; l < kLanesPerVector; ++l) bits[l] = std::uint64_t{1} << (from + l);
    return Equal(Splat(active) & bits, bits);
}

// The steps on the groups of lanes first..first + groups - 1, side by side.
template <std::size_t groups>
std::size_t StepsInGroups(Values& s, const Factors& r, const PivotRows& u, std::size_t column,
                          std::size_t from, std::size_t to, std::uint32_t active,
                          std::size_t first) {
    Group a[groups];
    V activeLanes[groups];
    for (std::size_t g = 0; g < groups; ++g) {
        a[g] = Loaded(s, kLanesPerVector * (first + g));
        activeLanes[g] = LaneMask(active, static_cast<unsigned>(kLanesPerVector * (first + g)));
    }
    std::size_t i = from;
    for (; i < to; ++i) {
        const Factor f = FactorAt(r, i);
        const std::size_t at = i * u.stride + column + kLanesPerVector * first;
        Group z[groups];
        V fail{};
        // Unrolled, so that each group's values stay in registers.
#pragma GCC unroll 8
        for (std::size_t g = 0; g < groups; ++g) {
            V failed{};
            Step(a[g], f, u, at + kLanesPerVector * g, z[g], failed);
            fail |= failed & activeLanes[g];
        }
        if (Any(fail)) break;
#pragma GCC unroll 8
        for (std::size_t g = 0; g < groups; ++g) a[g] = z[g];
    }
    for (std::size_t g = 0; g < groups; ++g) Stored(s, kLanesPerVector * (first + g), a[g]);
    return i;
}

// StepsInGroups on the groups `first`..`last` (at most kGroups of them).
template <std::size_t groups = 1>
[[gnu::always_inline]] inline std::size_t StepsFromTo(std::size_t first, std::size_t last,
                                                      Values& s, const Factors& r,
                                                      const PivotRows& u, std::size_t column,
                                                      std::size_t from, std::size_t to,
                                                      std::uint32_t active) {
    if constexpr (groups < kGroups) {
        if (last > first + (groups - 1))
            return StepsFromTo<groups + 1>(first, last, s, r, u, column, from, to, active);
    }
    return StepsInGroups<groups>(s, r, u, column, from, to, active, first);
}
}  // namespace

std::size_t FastSteps(Values& s, const Factors& r, const PivotRows& u, std::size_t column,
                      std::size_t from, std::size_t to, std::uint32_t active) {
    // Only the groups from the first active lane's to the last's.
    const auto first = static_cast<std::size_t>(__builtin_ctz(active)) / kLanesPerVector;
    const auto last = static_cast<std::size_t>(31 - __builtin_clz(active)) / kLanesPerVector;
    return StepsFromTo(first, last, s, r, u, column, from, to, active);
}
}  // namespace dmatrix::portable::lanes
