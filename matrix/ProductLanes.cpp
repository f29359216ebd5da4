// Compiled for the vector lanes of the processor (matrix/LaneVectors.h; for x86-64-v3 on x86-64)
// and run only where the processor has them. The operations of MultiplyPositiveSafeFactors and
// AddPositive, lane by lane, in their order: the same bits as the scalar code.
#include "matrix/ProductLanes.h"

#include "matrix/LaneVectors.h"

namespace dmatrix::portable::lanes {
static_assert(kGroupWidth == kLanesPerVector, "a group of columns is one vector");
namespace {
struct Lanes {
    V significand;
    V exponent;
};

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// One term of a row of a, broadcast: its significand's halves, its exponent less the bias.
struct Factor {
    Halves significand;
    V exponent;
};

inline Factor FactorOf(std::uint64_t significand, std::int64_t exponent) {
    return {HalvesOf(significand), Splat(static_cast<std::uint64_t>(exponent))};
}

// a x b rounded, as MultiplyPositiveSafeFactors: the 128-bit product from four 32 x 32-bit
// ones (as MultiplyWideByHalves), one place left where its top is bit 126, rounded to nearest
// even by the 64 bits below, all ones rounded up made the next power of two.
inline Lanes Product(const Factor& a, V b, V bExponent) {
    const V one = Splat(1);
    const auto [hi, lo] = WideProductOf(a.significand, b);
    const V top = hi >> 63;
    const V left = top ^ one;     // 1 where the top is bit 126
    const V shifts = V{} - left;  // all ones where the 128 bits go one place left
    const V m = (hi + (hi & shifts)) | ((lo >> 63) & shifts);
    const V below = lo + (lo & shifts);
    V r = RoundedByTheBitsBelow(m, below);
    const V allOnes = Equal(r, V{});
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
    const V carry = SignedGreater(big ^ top, sum ^ top);  // sum < big, unsigned
    const V m = Select(carry, (sum >> 1) | top, sum);
    const V round = Select(carry, sum & one, below >> 63);
    const V rest = Select(carry, below, below << 1);
    const V sticky = ~Equal(rest, V{}) & one;
    V r = m + (round & (sticky | m));
    const V allOnes = Equal(r, V{});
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
            s[g] = Product(a, Load(b + g * inner * kGroupWidth), Load(e + g * inner * kGroupWidth));
    }
    for (std::size_t k = 1; k < inner; ++k) {
        const Factor a = FactorOf(aSignificands[k], aExponents[k]);
        for (std::size_t g = 0; g < count; ++g) {
            const std::size_t at = (g * inner + k) * kGroupWidth;
            s[g] = Add(s[g], Product(a, Load(b + at), Load(e + at)));
        }
    }
    for (std::size_t g = 0; g < count; ++g) {
        Store(sumSignificands + g * kGroupWidth, s[g].significand);
        Store(sumExponents + g * kGroupWidth, s[g].exponent);
    }
}
}  // namespace

void SumsOfARow(const std::uint64_t* aSignificands, const std::int64_t* aExponents,
                const std::uint64_t* bSignificands, const std::int64_t* bExponents,
                std::size_t inner, std::size_t groups, std::uint64_t* sumSignificands,
                std::int64_t* sumExponents) {
    std::size_t g = 0;
    for (; g + 2 < groups; g += 3)
        SumsOfGroups<3>(aSignificands, aExponents, bSignificands + g * inner * kGroupWidth,
                        bExponents + g * inner * kGroupWidth, inner,
                        sumSignificands + g * kGroupWidth, sumExponents + g * kGroupWidth);
    for (; g < groups; ++g)
        SumsOfGroups<1>(aSignificands, aExponents, bSignificands + g * inner * kGroupWidth,
                        bExponents + g * inner * kGroupWidth, inner,
                        sumSignificands + g * kGroupWidth, sumExponents + g * kGroupWidth);
}
}  // namespace dmatrix::portable::lanes
