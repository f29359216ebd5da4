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
// chunks may be grouped into blocks of `blockChunks` chunks, dealt out in rounds of
// `roundBlocks` blocks: in every round this taker gets the `takerBlocks` consecutive blocks
// from its place `takerFirst` on (takers of more threads take more blocks a round). Chunk k
// below is the k-th chunk of this taker; with the defaults (one taker) the range's k-th chunk.
struct Chunks {
    std::int64_t first = 1;
    std::int64_t last = 0;
    std::int64_t size = 1;         // steps of a chunk, >= 1
    std::int64_t blockChunks = 1;  // chunks of a block, >= 1
    std::int64_t roundBlocks = 1;  // blocks of a round, >= 1
    std::int64_t takerFirst = 0;   // this taker's first block in a round
    std::int64_t takerBlocks = 1;  // and its number, takerFirst + takerBlocks <= roundBlocks

    // Chunks, blocks and rounds of the whole range.
    std::int64_t TotalChunks() const {
        return RangeSteps(first, last) == 0 ? 0 : (last - first) / size + 1;
    }
    std::int64_t Blocks() const { return (TotalChunks() + blockChunks - 1) / blockChunks; }
    std::int64_t Rounds() const { return (Blocks() + roundBlocks - 1) / roundBlocks; }
    std::int64_t BlockSteps() const { return size * blockChunks; }
    // Block b of the whole range: its steps.
    std::int64_t BlockFirst(std::int64_t b) const { return first + b * BlockSteps(); }
    std::int64_t BlockLast(std::int64_t b) const {
        return std::min(last, BlockFirst(b) + BlockSteps() - 1);
    }
    // This taker's blocks in round r, as [RoundFirst, RoundEnd) of the whole range's blocks
    // (empty where the range ends before them).
    std::int64_t RoundFirst(std::int64_t r) const {
        return std::min(Blocks(), r * roundBlocks + takerFirst);
    }
    std::int64_t RoundEnd(std::int64_t r) const {
        return std::min(Blocks(), r * roundBlocks + takerFirst + takerBlocks);
    }
    // The j-th block of this taker (j-th in its own order) in the whole range's numbering.
    std::int64_t TakerBlock(std::int64_t j) const {
        return (j / takerBlocks) * roundBlocks + takerFirst + j % takerBlocks;
    }

    // This taker's chunks, and the first and last step of its k-th.
    std::int64_t Count() const {
        const std::int64_t blocks = Blocks();
        const std::int64_t rounds = blocks / roundBlocks;
        const std::int64_t rest = blocks % roundBlocks;
        const std::int64_t mine =
            rounds * takerBlocks + std::clamp<std::int64_t>(rest - takerFirst, 0, takerBlocks);
        if (mine == 0) return 0;
        // Only the range's last block may be short, and only when it is this taker's.
        const bool hasLast = TakerBlock(mine - 1) == blocks - 1;
        return mine * blockChunks - (hasLast ? blocks * blockChunks - TotalChunks() : 0);
    }
    std::int64_t First(std::int64_t k) const { return first + RangeChunk(k) * size; }
    std::int64_t Last(std::int64_t k) const { return std::min(last, First(k) + size - 1); }

private:
    std::int64_t RangeChunk(std::int64_t k) const {
        return TakerBlock(k / blockChunks) * blockChunks + k % blockChunks;
    }
};
}  // namespace stream
