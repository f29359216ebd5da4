// Compiled for x86-64-v3 (see matrix/CMakeLists.txt) and run only where the processor has it.
// The operations of MultiplyPositiveSafeFactors and AddPositive, lane by lane, in their order:
// the same bits as the scalar code. The compiler's vector type (four unsigned 64-bit lanes,
// which wrap as the scalar code's words do) takes the additions, logic, constant shifts and
// comparisons; the intrinsics give what its operators cannot (32 x 32 -> 64-bit products, and
// shifts by a count of each lane's own, where 64 or more gives 0).
#include "matrix/ProductLanes.h"

#include <immintrin.h>

namespace dmatrix::portable::lanes {
namespace {
using V = unsigned long long __attribute__((vector_size(32)));

struct Lanes {
    V significand;
    V exponent;
};

inline __m256i Intel(V v) { return __builtin_bit_cast(__m256i, v); }
// The intrinsics' type, signed lanes, is also what comparisons give (-1 or 0 in each lane).
inline V Ours(__m256i v) { return __builtin_bit_cast(V, v); }

inline V Splat(std::uint64_t x) { return V{} + x; }
inline V Load(const void* p) { return Ours(_mm256_loadu_si256(static_cast<const __m256i*>(p))); }
inline void Store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), Intel(v)); }
// The low 32 bits of each lane of a times those of b, 64 bits.
inline V Product32(V a, V b) { return Ours(_mm256_mul_epu32(Intel(a), Intel(b))); }
inline V ShiftLeft(V v, V count) { return Ours(_mm256_sllv_epi64(Intel(v), Intel(count))); }
inline V ShiftRight(V v, V count) { return Ours(_mm256_srlv_epi64(Intel(v), Intel(count))); }
// All ones where a > b as signed words.
inline V SignedGreater(V a, V b) { return Ours(Intel(a) > Intel(b)); }
// t where mask is all ones, f where it is 0.
inline V Select(V mask, V t, V f) { return Ours(Intel(mask) ? Intel(t) : Intel(f)); }

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// One term of a row of a, broadcast: the significand, its high half, the exponent less the bias.
struct Factor {
    V significand;
    V high;
    V exponent;
};

inline Factor FactorOf(std::uint64_t significand, std::int64_t exponent) {
    return {Splat(significand), Splat(significand >> 32),
            Splat(static_cast<std::uint64_t>(exponent))};
}

// a x b rounded, as MultiplyPositiveSafeFactors: the 128-bit product from four 32 x 32-bit
// ones (as MultiplyWideByHalves), one place left where its top is bit 126, rounded to nearest
// even by the 64 bits below, all ones rounded up made the next power of two.
inline Lanes Product(const Factor& a, V b, V bExponent) {
    const V one = Splat(1);
    const V low = Splat(0xFFFFFFFFu);
    const V bHigh = b >> 32;
    const V ll = Product32(a.significand, b);
    const V lh = Product32(a.significand, bHigh);
    const V hl = Product32(a.high, b);
    const V hh = Product32(a.high, bHigh);
    const V middle = (ll >> 32) + (lh & low) + hl;
    const V hi = hh + (lh >> 32) + (middle >> 32);
    const V lo = (middle << 32) | (ll & low);
    const V top = hi >> 63;
    const V left = top ^ one;  // 1 where the top is bit 126
    const V m = ShiftLeft(hi, left) | ShiftRight(lo, Splat(64) - left);
    const V below = ShiftLeft(lo, left);
    // Up where `below` is past the half, or at it with m odd: below - 2^63 > -(m & 1), signed.
    const V up = SignedGreater(below ^ Splat(kTopBit), V{} - (m & one));
    V r = m - up;  // up is all ones (-1) or 0
    const V allOnes = Ours(r == V{});
    r |= allOnes & Splat(kTopBit);
    return {r, a.exponent + bExponent + top - allOnes};
}

// s + p as AddPositive rounds it, lane by lane: the smaller term (by exponent) aligned to the
// larger by its lane's distance and added; a carry out of the top one place right (the bit
// shifted out the round bit), rounded to nearest even with the rest sticky; all ones rounded
// up made the next power of two. A term 64 places below the other is all round and sticky bits,
// and one further below leaves no round bit: the shifts by 64 and more, which give 0, round
// those as AddPositive does.
inline Lanes Add(const Lanes& s, const Lanes& p) {
    const V one = Splat(1);
    const V top = Splat(kTopBit);
    const V pLarger = SignedGreater(p.exponent, s.exponent);
    const V big = Select(pLarger, p.significand, s.significand);
    const V small = Select(pLarger, s.significand, p.significand);
    const V exponent = Select(pLarger, p.exponent, s.exponent);
    const V difference = s.exponent - p.exponent;
    const V distance = Select(pLarger, V{} - difference, difference);
    const V added = ShiftRight(small, distance);
    const V below = ShiftLeft(small, Splat(64) - distance);  // 0 for distance 0
    const V sum = big + added;
    const V carry = Ours(sum < big);
    const V m = Select(carry, (sum >> 1) | top, sum);
    const V round = Select(carry, sum & one, below >> 63);
    const V rest = Select(carry, below, below << 1);
    const V sticky = ~Ours(rest == V{}) & one;
    V r = m + (round & (sticky | m));
    const V allOnes = Ours(r == V{});
    r |= allOnes & top;
    return {r, exponent - carry - allOnes};  // the masks are all ones (-1) or 0
}

// The sums of `count` groups side by side, their chains of steps overlapping (three measured
// a little faster than two or one).
template <std::size_t count>
[[gnu::always_inline]] inline void SumsOfGroups(const std::uint64_t* aSignificands,
                                                const std::int64_t* aExponents,
                                                const std::uint64_t* b, const std::int64_t* e,
                                                std::size_t inner, std::uint64_t* sumSignificands,
                                                std::int64_t* sumExponents) {
    Lanes s[count];
    {
        const Factor a = FactorOf(aSignificands[0], aExponents[0]);
        for (std::size_t g = 0; g < count; ++g)
            s[g] = Product(a, Load(b + g * inner * 4), Load(e + g * inner * 4));
    }
    for (std::size_t k = 1; k < inner; ++k) {
        const Factor a = FactorOf(aSignificands[k], aExponents[k]);
        for (std::size_t g = 0; g < count; ++g) {
            const std::size_t at = (g * inner + k) * 4;
            s[g] = Add(s[g], Product(a, Load(b + at), Load(e + at)));
        }
    }
    for (std::size_t g = 0; g < count; ++g) {
        Store(sumSignificands + g * 4, s[g].significand);
        Store(sumExponents + g * 4, s[g].exponent);
    }
}
}  // namespace

void SumsOfARow(const std::uint64_t* aSignificands, const std::int64_t* aExponents,
                const std::uint64_t* bSignificands, const std::int64_t* bExponents,
                std::size_t inner, std::size_t groups, std::uint64_t* sumSignificands,
                std::int64_t* sumExponents) {
    std::size_t g = 0;
    for (; g + 2 < groups; g += 3)
        SumsOfGroups<3>(aSignificands, aExponents, bSignificands + g * inner * 4,
                        bExponents + g * inner * 4, inner, sumSignificands + g * 4,
                        sumExponents + g * 4);
    for (; g < groups; ++g)
        SumsOfGroups<1>(aSignificands, aExponents, bSignificands + g * inner * 4,
                        bExponents + g * inner * 4, inner, sumSignificands + g * 4,
                        sumExponents + g * 4);
}
}  // namespace dmatrix::portable::lanes
