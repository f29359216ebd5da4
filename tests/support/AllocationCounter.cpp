#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};
}  // namespace

namespace testsupport {
std::ptrdiff_t LiveArrays() { return live.load(); }
std::ptrdiff_t PeakLiveArrays() { return peak.load(); }
void ResetPeakLiveArrays() { peak.store(live.load()); }
}  // namespace testsupport

void* operator new[](std::size_t size) {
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
