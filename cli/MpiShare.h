#pragma once
// A range of compute steps shared between the ranks of an MPI job. The range is cut into blocks
// of consecutive steps dealt out in turn (block b to rank b mod P), so that every rank computes
// all the time while rank 0 writes in step order: it writes block b as soon as its owner has
// sent it, and an owner runs at most two blocks ahead of what rank 0 has taken, so memory stays
// the same on every rank however long the run. Each rank computes its blocks on its own threads
// with the parallel engine. No MPI type appears here: only MpiShare.cpp includes <mpi.h>.
#include <atomic>
#include <cstdint>

#include "cli/Run.h"

namespace cli::mpi {
struct Shares {
    std::int64_t first = 1;       // the range's first step
    std::int64_t last = 0;        // its last; last < first: nothing to compute
    std::int64_t blockSteps = 1;  // steps of a block (the last one may be shorter)
    int ranks = 1;

    std::int64_t Blocks() const { return last < first ? 0 : (last - first) / blockSteps + 1; }
    int Owner(std::int64_t block) const { return static_cast<int>(block % ranks); }
    std::int64_t First(std::int64_t block) const { return first + block * blockSteps; }
    std::int64_t Last(std::int64_t block) const {
        const std::int64_t end = First(block) + blockSteps - 1;
        return end < last ? end : last;
    }
};

// Steps of a block for `jobs` threads a rank: about a sixth of a second of work on every
// thread, whatever their number, so the end of a block (threads waiting for its last chunks)
// costs little and a block in flight stays small (36 bytes a step on the wire).
std::int64_t BlockStepsFor(int jobs);

struct Totals {
    std::int64_t steps = 0;  // steps handed to the sink, in order
    bool stopped = false;    // the sink or the stop flag ended it early
};

// Rank 0: every step of the range in step order to `sink` on this thread, its own blocks
// computed here on `jobs` threads, the others' received as they come. A sink that returns false
// or *stop ends it (the other ranks are then left to the caller to end).
Totals GatherInOrder(const Shares& shares, int jobs, const StepSink& sink,
                     const std::atomic<bool>* stop);

// Every other rank: computes its blocks on `jobs` threads and sends each to rank 0, keeping at
// most two blocks that rank 0 has not taken yet. Returns when its last block is taken, or
// early (false) when *stop is set.
bool ComputeAndSend(const Shares& shares, int rank, int jobs, const std::atomic<bool>* stop);
}  // namespace cli::mpi
