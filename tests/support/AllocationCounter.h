#pragma once
// Counts the array allocations (new[]) still alive that this program's own code made (the
// matrix library, the window, the tests), not those of the shared libraries it uses: Qt keeps
// caches of its own that grow as windows paint. A test binary that includes
// AllocationCounter.cpp replaces the global array new and delete.
#include <cstddef>

namespace testsupport {
// Blocks allocated with new[] and not yet released.
std::ptrdiff_t LiveArrays();
// The highest LiveArrays() since the last ResetPeakLiveArrays (or the start).
std::ptrdiff_t PeakLiveArrays();
// Starts a new peak from the present count.
void ResetPeakLiveArrays();

// Fault injection: the n-th new[] of this program's own code from now (n >= 1) throws
// std::bad_alloc, as a failed allocation would; 0 disarms. Only this one allocation fails.
void FailArrayAllocation(long n);
// new[] calls of this program's own code since the start.
long ArrayAllocations();
}  // namespace testsupport
