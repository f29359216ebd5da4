#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tests/support/ThisProgram.h"

namespace {
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};
std::atomic<long> calls{0};
std::atomic<long> failAt{0};  // the value of `calls` whose allocation fails; 0: none

// Each block carries a header that says whether it was counted; it keeps the alignment that
// malloc gives.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

namespace testsupport {
std::ptrdiff_t LiveArrays() { return live.load(); }
std::ptrdiff_t PeakLiveArrays() { return peak.load(); }
void ResetPeakLiveArrays() { peak.store(live.load()); }
void FailArrayAllocation(long n) { failAt.store(n > 0 ? calls.load() + n : 0); }
long ArrayAllocations() { return calls.load(); }
}  // namespace testsupport

void* operator new[](std::size_t size) {
    const bool counted = testsupport::FromThisProgram(__builtin_return_address(0));
    // Only this program's own calls can be made to fail: Qt's code is not written for it.
    if (counted && ++calls == failAt.load()) {
        failAt.store(0);
        throw std::bad_alloc();
    }
    // Never empty past the header: a pointer one past the block would look like none to a
    // leak checker.
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + (size == 0 ? 1 : size)));
    if (block == nullptr) throw std::bad_alloc();
    *block = counted ? 1 : 0;
    if (counted) {
        const std::ptrdiff_t now = ++live;
        for (std::ptrdiff_t seen = peak.load();
             now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
    }
    return block + kHeader;
}

void operator delete[](void* p) noexcept {
    if (p == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    if (*block != 0) --live;
    std::free(block);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
