#pragma once
// The portable product's sums four side by side in the 256-bit lanes of x86-64-v3, for
// PortableKernels.cpp. ProductLanes.cpp alone is compiled for that processor, and it
// calls no inline function or template it shares with the rest of the program: a copy of one
// compiled for it could otherwise be the one the linker keeps for everyone.
#include <cstddef>
#include <cstdint>

namespace dmatrix::portable::lanes {
// One row of a product of positive safe factors, each element's sum as
// AddProductOfPositiveSafeFactors forms it term by term (k ascending), in groups of four
// columns. The row of a: significands and exponents less the bias, `inner` of each. b: for
// group g, term k and lane l, at (g x inner + k) x 4 + l (significands, biased exponents);
// `groups` groups. The sums: significands and biased exponents, group after group. inner >= 1.
void SumsOfARow(const std::uint64_t* aSignificands, const std::int64_t* aExponents,
                const std::uint64_t* bSignificands, const std::int64_t* bExponents,
                std::size_t inner, std::size_t groups, std::uint64_t* sumSignificands,
                std::int64_t* sumExponents);
}  // namespace dmatrix::portable::lanes
