// The elimination's fast steps in AVX2 lanes, four elements to a 256-bit register and two
// registers' worth side by side, so that their chains of steps overlap (three or four side by
// side measured no faster: the step is bound by its vector work, not by its chain). Built for
// x86-64-v3 for this file alone and called only where the processor is of that level: it calls
// nothing and uses no library code, so no function compiled here can stand in for one of the plain
// build.
//
// Each step is steps::ProductOfSafeFactors and steps::TrySubtract, lane by lane, with the
// same results:
// - the 128-bit product of the significands from four 32 x 32-bit products (the unit has no
//   wider multiply in lanes), brought to its top at bit 127 and rounded once;
// - the two terms aligned in 128 bits, the larger in magnitude first (so that a difference is
//   never negative), added or subtracted exactly;
// - the leading zeros counted through a double: the top 52 bits of the high half, or-ed into
//   the bits of 2^52 and 2^52 taken away, leave a double whose exponent is the top bit's place
//   (exact, as every integer below 2^52 is a double). A high half below 2^11 (the top 52 bits
//   cancelled) is left to the caller, as are a distance past 61 places and a product or a
//   result whose significand rounds up past all ones.
#include "matrix/EliminationLanes.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#include "vcl/core/float80/Layout.h"

namespace dmatrix::portable::lanes {
namespace {
using V = __m256i;

inline V Broadcast(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
inline V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
inline V Add(V a, V b) { return _mm256_add_epi64(a, b); }
inline V Sub(V a, V b) { return _mm256_sub_epi64(a, b); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V Equal(V a, V b) { return _mm256_cmpeq_epi64(a, b); }
inline V Greater(V a, V b) { return _mm256_cmpgt_epi64(a, b); }  // signed; all ones where a > b
// x where the mask is all ones, y where it is zero.
inline V Select(V mask, V x, V y) { return _mm256_blendv_epi8(y, x, mask); }

// m (the 64 bits kept) rounded to nearest even by the 64 bits below it, `below`, as
// arithmetic_detail::RoundedByTheBitsBelow: up where below, read with its top bit flipped as
// a signed number, is above 0, or at 0 with m odd: above -(m & 1).
inline V RoundedByTheBitsBelow(V m, V below) {
    const V top = Broadcast(vcl::float80::kIntegerBit);
    const V up = Greater(Xor(below, top), Sub(_mm256_setzero_si256(), And(m, Broadcast(1))));
    return Sub(m, up);
}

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

// The factor r(j, i) of one step in every lane: significand, its high half, exponent less
// the bias, and the sign of -r.
struct Factor {
    V significand, high, exponent, opposite;
};

inline Factor FactorAt(const Factors& r, std::size_t i) {
    return {Broadcast(r.significand[i]), Broadcast(r.significand[i] >> 32),
            Broadcast(static_cast<std::uint64_t>(r.exponent[i] - vcl::float80::kExponentBias)),
            Broadcast(r.negative[i] ^ 1u)};
}

// s - r x u in four lanes, into z; the lanes whose step is not the fast one set in `fail`.
inline void Step(const Group& s, const Factor& r, const PivotRows& u, std::size_t at, Group& z,
                 V& fail) {
    const V zero = _mm256_setzero_si256();
    const V one = Broadcast(1);
    const V low = Broadcast(0xFFFFFFFFu);
    const V topBit = Broadcast(vcl::float80::kIntegerBit);
    const V sixtyFour = Broadcast(64);

    // The product r x u, rounded (steps::ProductOfSafeFactors).
    const V us = Load(u.significand + at);
    const V uHigh = _mm256_srli_epi64(us, 32);
    const V ll = _mm256_mul_epu32(r.significand, us);
    const V lh = _mm256_mul_epu32(r.significand, uHigh);
    const V hl = _mm256_mul_epu32(r.high, us);
    const V hh = _mm256_mul_epu32(r.high, uHigh);
    const V middle = Add(Add(_mm256_srli_epi64(ll, 32), And(lh, low)), hl);
    const V productHi = Add(Add(hh, _mm256_srli_epi64(lh, 32)), _mm256_srli_epi64(middle, 32));
    const V productLo = Or(_mm256_slli_epi64(middle, 32), And(ll, low));
    const V productTop = _mm256_srli_epi64(productHi, 63);
    const V left = Xor(productTop, one);  // one place left where the top is bit 126
    const V hi2 =
        Or(_mm256_sllv_epi64(productHi, left), _mm256_srlv_epi64(productLo, Sub(sixtyFour, left)));
    const V lo2 = _mm256_sllv_epi64(productLo, left);
    V pm = RoundedByTheBitsBelow(hi2, lo2);
    const V pmCarried = Equal(pm, zero);  // all ones rounded up: left to the caller
    const V pe = Add(Add(r.exponent, Load(u.exponent + at)), productTop);
    const V pNegative = Xor(r.opposite, Load(u.negative + at));  // the sign of -p

    // s + (-p) (steps::TrySubtract).
    const V difference = Sub(s.exponent, pe);
    const V pExponentFirst = Greater(zero, difference);
    const V distance = Sub(Xor(difference, pExponentFirst), pExponentFirst);
    // p the larger in magnitude: by exponent, or with equal exponents by significand, so that
    // the difference below is never negative.
    const V first = Or(pExponentFirst, And(Equal(difference, zero),
                                           Greater(Xor(pm, topBit), Xor(s.significand, topBit))));
    const V tooFar = Greater(distance, Broadcast(61));
    const V big = Select(first, pm, s.significand);
    const V small = Select(first, s.significand, pm);
    const V exponent = Sub(s.exponent, And(difference, pExponentFirst));
    const V bigNegative = Select(first, pNegative, s.negative);
    const V opposite = Sub(zero, Xor(s.negative, pNegative));
    const V yLo =
        Sub(Xor(_mm256_sllv_epi64(small, Sub(Broadcast(62), distance)), opposite), opposite);
    const V yHi = Sub(Xor(_mm256_srlv_epi64(small, Add(distance, Broadcast(2))), opposite),
                      And(opposite, Equal(yLo, zero)));
    const V xLo = _mm256_slli_epi64(big, 62);
    const V lo = Add(xLo, yLo);
    const V carry = Greater(Xor(xLo, topBit), Xor(lo, topBit));  // lo < xLo, unsigned
    const V hi = Sub(Add(_mm256_srli_epi64(big, 2), yHi), carry);

    // The leading zeros of hi (1..52) from the exponent of the double of its top 52 bits.
    const V top52 = _mm256_srli_epi64(hi, 11);
    const V cancelled = Equal(top52, zero);
    const V twoTo52 = Broadcast(0x4330000000000000u);  // the bits of the double 2^52
    const __m256d asDouble =
        _mm256_sub_pd(_mm256_castsi256_pd(Or(top52, twoTo52)), _mm256_castsi256_pd(twoTo52));
    const V shift = Sub(Broadcast(1023 + 52), _mm256_srli_epi64(_mm256_castpd_si256(asDouble), 52));
    const V m = RoundedByTheBitsBelow(
        Or(_mm256_sllv_epi64(hi, shift), _mm256_srlv_epi64(lo, Sub(sixtyFour, shift))),
        _mm256_sllv_epi64(lo, shift));
    const V carried = Equal(m, zero);  // all ones rounded up: left to the caller
    z = {m, Sub(Add(exponent, Broadcast(2)), shift), bigNegative};
    fail = Or(Or(fail, Or(tooFar, cancelled)), Or(pmCarried, carried));
}

// All ones in the lanes whose bits are set, of the lanes `from`..`from` + 3.
inline V LaneMask(std::uint32_t active, unsigned from) {
    const V bits = _mm256_set_epi64x(8ll << from, 4ll << from, 2ll << from, 1ll << from);
    return Equal(And(Broadcast(active), bits), bits);
}
}  // namespace

namespace {
// The steps on the groups of four lanes first..first + groups - 1, side by side.
template <std::size_t groups>
std::size_t StepsInGroups(Values& s, const Factors& r, const PivotRows& u, std::size_t column,
                          std::size_t from, std::size_t to, std::uint32_t active,
                          std::size_t first) {
    Group a[groups];
    V activeLanes[groups];
    for (std::size_t g = 0; g < groups; ++g) {
        a[g] = Loaded(s, 4 * (first + g));
        activeLanes[g] = LaneMask(active, static_cast<unsigned>(4 * (first + g)));
    }
    std::size_t i = from;
    for (; i < to; ++i) {
        const Factor f = FactorAt(r, i);
        const std::size_t at = i * u.stride + column + 4 * first;
        Group z[groups];
        V fail = _mm256_setzero_si256();
        for (std::size_t g = 0; g < groups; ++g) {
            V failed = _mm256_setzero_si256();
            Step(a[g], f, u, at + 4 * g, z[g], failed);
            fail = Or(fail, And(failed, activeLanes[g]));
        }
        if (!_mm256_testz_si256(fail, fail)) break;
        for (std::size_t g = 0; g < groups; ++g) a[g] = z[g];
    }
    for (std::size_t g = 0; g < groups; ++g) Stored(s, 4 * (first + g), a[g]);
    return i;
}
}  // namespace

std::size_t FastSteps(Values& s, const Factors& r, const PivotRows& u, std::size_t column,
                      std::size_t from, std::size_t to, std::uint32_t active) {
    // Only the groups from the first active lane's to the last's.
    const auto first = static_cast<std::size_t>(__builtin_ctz(active)) / 4;
    const auto last = static_cast<std::size_t>(31 - __builtin_clz(active)) / 4;
    static_assert(kWidth == 8, "two groups of four lanes");
    return first == last ? StepsInGroups<1>(s, r, u, column, from, to, active, first)
                         : StepsInGroups<2>(s, r, u, column, from, to, active, first);
}
}  // namespace dmatrix::portable::lanes
#endif
