#pragma once
// The vector lanes of the portable kernels' lane code, on the processors that have them: the
// 256-bit registers of x86-64-v3 (AVX2; the lane files alone are compiled for it) and the
// 128-bit registers every 64-bit ARM processor has (NEON). A lane is an unsigned 64-bit word of
// the compiler's vector type, which wraps as the scalar code's words do; its operators give the
// additions, logic, shifts by a constant and comparisons on every processor. This header gives
// what they do not: the 32 x 32 -> 64-bit products of a factor's halves, shifts by a count of
// each lane's own, a selection and a test of all lanes.
//
// For the lane files only. Everything here is inlined into them, so that no function compiled
// for x86-64-v3 can stand in for one of the plain build's.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>
#define STREAMDET_LANE_BYTES 32
#elif defined(__aarch64__)
#include <arm_neon.h>
#define STREAMDET_LANE_BYTES 16
#else
#error "no vector lanes for this processor"
#endif

namespace dmatrix::portable::lanes {
using V = std::uint64_t __attribute__((vector_size(STREAMDET_LANE_BYTES)));
using SignedV = std::int64_t __attribute__((vector_size(STREAMDET_LANE_BYTES)));
using DoubleV = double __attribute__((vector_size(STREAMDET_LANE_BYTES)));
inline constexpr std::size_t kLanesPerVector = sizeof(V) / sizeof(std::uint64_t);

#define STREAMDET_LANE [[gnu::always_inline]] inline

STREAMDET_LANE V Splat(std::uint64_t x) { return V{} + x; }
STREAMDET_LANE V Load(const void* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
STREAMDET_LANE void Store(void* p, V v) { __builtin_memcpy(p, &v, sizeof v); }

// All ones where a > b as signed words, 0 elsewhere; Equal likewise where a == b.
STREAMDET_LANE V SignedGreater(V a, V b) {
    return __builtin_bit_cast(V, __builtin_bit_cast(SignedV, a) > __builtin_bit_cast(SignedV, b));
}
STREAMDET_LANE V Equal(V a, V b) { return __builtin_bit_cast(V, a == b); }

// t where the mask is all ones, f where it is 0. As a condition on each lane's top bit, which
// is what AVX2's blend reads (on the whole mask GCC compares it with 0 twice first where it
// cannot see it come from a comparison).
STREAMDET_LANE V Select(V mask, V t, V f) { return __builtin_bit_cast(SignedV, mask) < 0 ? t : f; }

// Whether any lane of the mask is set.
STREAMDET_LANE bool Any(V mask) {
#if defined(__AVX2__)
    const auto m = __builtin_bit_cast(__m256i, mask);
    return _mm256_testz_si256(m, m) == 0;
#else
    return vmaxvq_u32(vreinterpretq_u32_u64(__builtin_bit_cast(uint64x2_t, mask))) != 0;
#endif
}

// v shifted by each lane's own count of 0 to 64; what a lane with a count past 64 holds is
// unspecified (for lanes whose result is then not used: NEON's shift, which reads the count's
// low byte as a signed number, needs no clamping then).
STREAMDET_LANE V ShiftLeftUpTo64(V v, V count) {
#if defined(__AVX2__)
    return __builtin_bit_cast(
        V, _mm256_sllv_epi64(__builtin_bit_cast(__m256i, v), __builtin_bit_cast(__m256i, count)));
#else
    return __builtin_bit_cast(
        V, vshlq_u64(__builtin_bit_cast(uint64x2_t, v), __builtin_bit_cast(int64x2_t, count)));
#endif
}
STREAMDET_LANE V ShiftRightUpTo64(V v, V count) {
#if defined(__AVX2__)
    return __builtin_bit_cast(
        V, _mm256_srlv_epi64(__builtin_bit_cast(__m256i, v), __builtin_bit_cast(__m256i, count)));
#else
    return __builtin_bit_cast(V, vshlq_u64(__builtin_bit_cast(uint64x2_t, v),
                                           vnegq_s64(__builtin_bit_cast(int64x2_t, count))));
#endif
}

// The same for any count; one of 64 or more gives 0 (AVX2's shifts do so themselves).
STREAMDET_LANE V CountUpTo64(V count) {
#if defined(__AVX2__)
    return count;
#else
    return Select(__builtin_bit_cast(V, count > 63), Splat(64), count);
#endif
}
STREAMDET_LANE V ShiftLeft(V v, V count) { return ShiftLeftUpTo64(v, CountUpTo64(count)); }
STREAMDET_LANE V ShiftRight(V v, V count) { return ShiftRightUpTo64(v, CountUpTo64(count)); }

// A factor broadcast for the products of its halves: its low and its high 32 bits in the low
// 32-bit half of every lane (AVX2's multiply reads no other) or, for NEON's, in every half.
struct Halves {
    V low, high;
};
STREAMDET_LANE Halves HalvesOf(std::uint64_t x) {
#if defined(__AVX2__)
    return {Splat(x), Splat(x >> 32)};
#else
    constexpr std::uint64_t kBoth = 0x0000000100000001u;
    return {Splat((x & 0xFFFFFFFFu) * kBoth), Splat((x >> 32) * kBoth)};
#endif
}

// The four 64-bit products of a's halves with each lane's b's: ll = low(a) x low(b),
// lh = low(a) x high(b), hl = high(a) x low(b), hh = high(a) x high(b).
struct Products {
    V ll, lh, hl, hh;
};
STREAMDET_LANE Products ProductsOf(const Halves& a, V b) {
#if defined(__AVX2__)
    const auto multiply = [](V x, V y) {
        return __builtin_bit_cast(
            V, _mm256_mul_epu32(__builtin_bit_cast(__m256i, x), __builtin_bit_cast(__m256i, y)));
    };
    const V bHigh = b >> 32;
    return {multiply(a.low, b), multiply(a.low, bHigh), multiply(a.high, b),
            multiply(a.high, bHigh)};
#else
    const uint64x2_t wide = __builtin_bit_cast(uint64x2_t, b);
    const uint32x2_t bLow = vmovn_u64(wide);
    const uint32x2_t bHigh = vshrn_n_u64(wide, 32);
    const uint32x2_t aLow = vget_low_u32(__builtin_bit_cast(uint32x4_t, a.low));
    const uint32x2_t aHigh = vget_low_u32(__builtin_bit_cast(uint32x4_t, a.high));
    return {__builtin_bit_cast(V, vmull_u32(aLow, bLow)),
            __builtin_bit_cast(V, vmull_u32(aLow, bHigh)),
            __builtin_bit_cast(V, vmull_u32(aHigh, bLow)),
            __builtin_bit_cast(V, vmull_u32(aHigh, bHigh))};
#endif
}

// a x b for each lane's b, all 128 bits (as MultiplyWideByHalves).
struct Wide {
    V hi, lo;
};
STREAMDET_LANE Wide WideProductOf(const Halves& a, V b) {
    const V low = Splat(0xFFFFFFFFu);
    const auto [ll, lh, hl, hh] = ProductsOf(a, b);
    const V middle = (ll >> 32) + (lh & low) + hl;
    return {hh + (lh >> 32) + (middle >> 32), (middle << 32) | (ll & low)};
}

// m (the 64 bits kept) rounded to nearest even by the 64 bits below it, `below`, as
// arithmetic_detail::RoundedByTheBitsBelow: up where below, read with its top bit flipped as
// a signed number, is above 0, or at 0 with m odd: above -(m & 1). All ones rounded up give 0.
STREAMDET_LANE V RoundedByTheBitsBelow(V m, V below) {
    const V up = SignedGreater(below ^ Splat(std::uint64_t{1} << 63), V{} - (m & Splat(1)));
    return m - up;  // up is all ones (-1) or 0
}

#undef STREAMDET_LANE
}  // namespace dmatrix::portable::lanes
