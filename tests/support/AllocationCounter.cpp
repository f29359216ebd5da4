#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};
std::atomic<long> calls{0};
std::atomic<long> failAt{0};  // the value of `calls` whose allocation fails; 0: none
}

namespace testsupport {
std::ptrdiff_t LiveArrays() { return live.load(); }
std::ptrdiff_t PeakLiveArrays() { return peak.load(); }
void ResetPeakLiveArrays() { peak.store(live.load()); }
void FailArrayAllocation(long n) { failAt.store(n > 0 ? calls.load() + n : 0); }
long ArrayAllocations() { return calls.load(); }
}  // namespace testsupport

void* operator new[](std::size_t size) {
    const long call = ++calls;
    if (call == failAt.load()) {
        failAt.store(0);
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::ptrdiff_t now = ++live;
    for (std::ptrdiff_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}

void operator delete[](void* p) noexcept {
    if (p == nullptr) return;
    --live;
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
