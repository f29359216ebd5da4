// Loaded into a program with LD_PRELOAD: its STREAMDET_FAIL_NEW_ARRAY-th array allocation
// (new[], from any thread) throws std::bad_alloc, as a failed allocation would; every other
// one is served as usual. The matrices' rows and tables are new[]'s, so this fails a run at a
// chosen point in its stream, whichever thread gets there. In an MPI job, with
// STREAMDET_FAIL_IN_RANK set, only that rank's allocations fail.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
long FailingAllocation() {
    const char* n = std::getenv("STREAMDET_FAIL_NEW_ARRAY");
    const char* onlyRank = std::getenv("STREAMDET_FAIL_IN_RANK");
    const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
    if (onlyRank != nullptr && (rank == nullptr || std::atol(rank) != std::atol(onlyRank)))
        return 0;
    return n != nullptr ? std::atol(n) : 0;
}

std::atomic<long> allocations{0};
}  // namespace

void* operator new[](std::size_t size) {
    static const long failing = FailingAllocation();
    if (++allocations == failing) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
