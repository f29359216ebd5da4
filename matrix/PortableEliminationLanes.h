#pragma once
// The portable fast elimination with the steps of eight elements of a row side by side in
// vector lanes (EliminationLanes.h), where the processor has them.
#include <cstddef>

#include "vcl/core/float80/Extended.h"
#include "vcl/core/float80/Layout.h"

namespace dmatrix::portable::lanes {
// The left-looking fast elimination of the n x n `source` (n <= 64) as the scalar one does it,
// the same bits, into d; false where the scalar one gives up (a finished value not a safe
// factor, or a zero pivot): the caller then goes the general way. Only where the processor runs
// the lanes (Runs(Code::kLanes)); false in builds without them.
bool Eliminate(const Extended* const* source, std::size_t n, vcl::float80::Bits& d);
}  // namespace dmatrix::portable::lanes
