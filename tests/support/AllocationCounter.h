#pragma once
// Counts the array allocations (new[]) still alive in this process. A test binary that
// includes AllocationCounter.cpp replaces the global array new and delete.
#include <cstddef>

namespace testsupport {
// Blocks allocated with new[] and not yet released.
std::ptrdiff_t LiveArrays();
// The highest LiveArrays() since the last ResetPeakLiveArrays (or the start).
std::ptrdiff_t PeakLiveArrays();
// Starts a new peak from the present count.
void ResetPeakLiveArrays();
}  // namespace testsupport
