#pragma once
// How a range of compute steps is cut and shared out, in one place for the parallel engine
// (chunks of consecutive steps for the threads of a process) and the MPI front end (blocks of
// whole chunks dealt in turn to the ranks of a job).
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace stream {
// Steps first..last: their number, 0 when last < first.
inline constexpr std::int64_t RangeSteps(std::int64_t first, std::int64_t last) {
    return last < first ? 0 : last - first + 1;
}

// The stop flag a caller may pass (a signal handler sets it); no flag never stops.
inline bool StopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The range first..last cut into chunks of `size` steps (the last one may be shorter). The
// chunks may be grouped into blocks of `blockChunks` chunks dealt in turn to `ways` takers:
// taker `way` gets blocks way, way + ways, way + 2 ways, ... Chunk k below is the k-th chunk
// of taker `way`; with the defaults (one taker) it is the range's k-th chunk.
struct Chunks {
    std::int64_t first = 1;
    std::int64_t last = 0;
    std::int64_t size = 1;         // steps of a chunk, >= 1
    std::int64_t blockChunks = 1;  // chunks of a block, >= 1
    int ways = 1;
    int way = 0;  // 0 <= way < ways

    // Chunks and blocks of the whole range.
    std::int64_t TotalChunks() const {
        return RangeSteps(first, last) == 0 ? 0 : (last - first) / size + 1;
    }
    std::int64_t Blocks() const { return (TotalChunks() + blockChunks - 1) / blockChunks; }
    std::int64_t BlockSteps() const { return size * blockChunks; }
    // Block b of the whole range: its steps and the taker that gets it.
    std::int64_t BlockFirst(std::int64_t b) const { return first + b * BlockSteps(); }
    std::int64_t BlockLast(std::int64_t b) const {
        return std::min(last, BlockFirst(b) + BlockSteps() - 1);
    }
    int Taker(std::int64_t b) const { return static_cast<int>(b % ways); }
    // The b-th block of taker `way` (b-th in its own order) in the whole range's numbering.
    std::int64_t BlockOfWay(std::int64_t b) const { return way + b * ways; }

    // This taker's chunks, and the first and last step of its k-th.
    std::int64_t Count() const {
        const std::int64_t blocks = Blocks();
        if (blocks <= way) return 0;
        const std::int64_t mine = (blocks - 1 - way) / ways + 1;  // the last may be cut short
        const std::int64_t lastBlock = BlockOfWay(mine - 1);
        return (mine - 1) * blockChunks +
               (std::min(TotalChunks(), (lastBlock + 1) * blockChunks) - lastBlock * blockChunks);
    }
    std::int64_t First(std::int64_t k) const { return first + RangeChunk(k) * size; }
    std::int64_t Last(std::int64_t k) const { return std::min(last, First(k) + size - 1); }

private:
    std::int64_t RangeChunk(std::int64_t k) const {
        return BlockOfWay(k / blockChunks) * blockChunks + k % blockChunks;
    }
};
}  // namespace stream
