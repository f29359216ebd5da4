#pragma once
// The portable elimination's steps s = s - r(j, i) x w(i, k) for eight elements of a row side
// by side in vector lanes (matrix/LaneVectors.h: AVX2 on x86-64-v3 processors, NEON on 64-bit
// ARM): the elements k..k+7 of row j share the factors r(j, i) and meet their own pivot-row
// values w(i, k..k+7). Each step is the scalar fast step's, lane by lane, so the bits are the
// same; what it leaves (a term too far away, a cancellation of the top bits, a zero) the caller
// does the scalar way.
//
// This header is shared by code built for plain x86-64 and by the one file built for x86-64-v3:
// plain data and one function, so that nothing inline of one build is taken for the other's.
#include <cstddef>
#include <cstdint>

namespace dmatrix::portable::lanes {
constexpr std::size_t kWidth = 8;

// Eight working values, unpacked as steps::Unpacked is: significand, biased exponent, sign.
struct alignas(32) Values {
    std::uint64_t significand[kWidth];
    std::int64_t exponent[kWidth];
    std::uint64_t negative[kWidth];
};

// The factors r(j, 0..) of one row, field by field.
struct Factors {
    const std::uint64_t* significand;
    const std::int64_t* exponent;
    const std::uint64_t* negative;
};

// The finished pivot-row values, field by field, w(i, k) at i * stride + k; the eight places
// from any column the lanes start at are readable (what the lanes past the row's end read
// does not matter: they are not active).
struct PivotRows {
    const std::uint64_t* significand;
    const std::int64_t* exponent;
    const std::uint64_t* negative;
    std::size_t stride;
};

// The steps i = from..to-1 on the lanes set in `active` (bit l for lane l, the element of
// column `column` + l); what the other lanes hold afterwards is unspecified. Returns the first
// step an active lane cannot take the fast way, the active lanes' values as before that step,
// or `to`.
std::size_t FastSteps(Values& s, const Factors& r, const PivotRows& u, std::size_t column,
                      std::size_t from, std::size_t to, std::uint32_t active);
}  // namespace dmatrix::portable::lanes
