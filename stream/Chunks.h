#pragma once
// How a range of compute steps is cut, in one place for the parallel engine (chunks of
// consecutive steps for the threads of a process) and the MPI front end (blocks of whole chunks
// handed out to the ranks of a job).
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace stream {
// Steps first..last: their number, 0 when last < first.
inline constexpr std::int64_t RangeSteps(std::int64_t first, std::int64_t last) {
    return last < first ? 0 : last - first + 1;
}

// The stop flag a caller may pass (a signal handler sets it to 1); no flag never stops. A word,
// not a bool: atomics of a word are lock-free on every processor we build for, those of a byte
// not on all (64-bit RISC-V has no atomic operations on bytes).
using StopFlag = std::atomic<int>;
static_assert(StopFlag::is_always_lock_free, "a signal handler sets the stop flag");
inline bool StopRequested(const StopFlag* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The range first..last cut into chunks of `size` steps (the last one may be shorter), and the
// chunks grouped into blocks of `blockChunks` chunks (the last one may be shorter): the blocks
// that the MPI front end hands out to its ranks, each computed by the engine as it is taken.
struct Chunks {
    std::int64_t first = 1;
    std::int64_t last = 0;
    std::int64_t size = 1;         // steps of a chunk, >= 1
    std::int64_t blockChunks = 1;  // chunks of a block, >= 1

    // Chunks and blocks of the whole range.
    std::int64_t TotalChunks() const {
        return RangeSteps(first, last) == 0 ? 0 : (last - first) / size + 1;
    }
    std::int64_t Blocks() const { return (TotalChunks() + blockChunks - 1) / blockChunks; }
    std::int64_t BlockSteps() const { return size * blockChunks; }
    // Block b: its steps.
    std::int64_t BlockFirst(std::int64_t b) const { return first + b * BlockSteps(); }
    std::int64_t BlockLast(std::int64_t b) const {
        return std::min(last, BlockFirst(b) + BlockSteps() - 1);
    }
    // Chunk k of the range (k < TotalChunks()): its first and last step.
    std::int64_t First(std::int64_t k) const { return first + k * size; }
    std::int64_t Last(std::int64_t k) const { return std::min(last, First(k) + size - 1); }
};
}  // namespace stream
