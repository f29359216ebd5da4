#pragma once
// The portable product's sums side by side in vector lanes (matrix/LaneVectors.h), for
// PortableKernels.cpp: four in the 256-bit registers of x86-64-v3 (on other processors the
// product's scalar code is the faster: docs/figures.md). ProductLanes.cpp alone is compiled for
// that processor, and it calls no inline function or template it shares with the rest of the
// program: a copy of one compiled for it could otherwise be the one the linker keeps for
// everyone.
#include <cstddef>
#include <cstdint>

namespace dmatrix::portable::lanes {
// The columns of a group, one to a lane.
inline constexpr std::size_t kGroupWidth = 4;

// One row of a product of positive safe factors, each element's sum as
// AddProductOfPositiveSafeFactors forms it term by term (k ascending), in groups of
// kGroupWidth columns. The row of a: significands and exponents less the bias, `inner` of each. b:
// for group g, term k and lane l, at (g x inner + k) x kGroupWidth + l (significands, biased
// exponents); `groups` groups. The sums: significands and biased exponents, group after group.
// inner >= 1.
void SumsOfARow(const std::uint64_t* aSignificands, const std::int64_t* aExponents,
                const std::uint64_t* bSignificands, const std::int64_t* bExponents,
                std::size_t inner, std::size_t groups, std::uint64_t* sumSignificands,
                std::int64_t* sumExponents);
}  // namespace dmatrix::portable::lanes
