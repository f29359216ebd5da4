#pragma once
// The parallel engine: a range of compute steps spread over worker threads in chunks of
// consecutive steps, and handed back in step order to one writer on the calling thread.
//
// A chunk is a piece of the run on its own (ComputeStepRange: its own X and X2, a generator
// jumped to the chunk's first row, the 49 rows before its first step streamed again), so every
// result is bit for bit the one a single thread streaming the whole run computes.
//
// Workers take chunk numbers from an atomic counter and compute each into one buffer of a fixed
// ring; the writer takes the buffers in chunk order. A worker waits while its chunk is
// `chunksInFlight` or more ahead of the next one to be written, so memory stays the same however
// long the range, and a slow writer holds the workers back instead of piling results up.
//
// Used alike by the runner (one process, a range of the run) and by a front end that shares a
// run between processes: each computes its own range and its writer passes the chunks on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "stream/Chunks.h"
#include "stream/Run.h"

namespace stream {
// Steps of a chunk by default. The measured best at 14 threads: small enough that the last
// chunks end close together (a 10000-row run is only ~700 steps per thread), large enough that
// streaming the 49 overlap rows again and taking a chunk cost nothing measurable
// (bench/parallel, docs/figures.md).
inline constexpr std::int64_t kDefaultChunkSteps = 16;
// Chunks in flight a thread by default: a worker that the system holds up (a shared machine)
// keeps the others waiting only once they are this far ahead of it; a few KiB each.
inline constexpr int kChunksInFlightPerThread = 8;

struct ParallelPlan {
    std::int64_t first = 1;  // the range's first step (>= 1)
    std::int64_t last = 0;   // its last; last < first is an empty range
    int threads = 1;         // worker threads; 1 computes on the calling thread, no thread started
    std::int64_t chunkSteps = kDefaultChunkSteps;  // >= 1
    int chunksInFlight = 0;  // chunks taken and not yet written, at most; 0: 8 per thread
    // Set by anyone (another thread, a signal handler) to end the range early. Lock-free.
    const StopFlag* stop = nullptr;
    // Only some blocks of `blockChunks` chunks, taken while the range is computed: each call
    // gives the number of the next block of the whole range (Chunks::BlockFirst), or a negative
    // number when no block follows; the blocks are computed and written in the order taken. It is
    // called by one thread at a time and may wait (for blocks handed out by someone else).
    std::function<std::int64_t()> takeBlock = nullptr;
    std::int64_t blockChunks = 1;  // of a block taken
    // Called when the workers are told to end (the range done, stopped or failed, or threads
    // that would not start), before they are joined: a takeBlock that waits must return then.
    std::function<void()> ending = nullptr;
};

struct ParallelOutcome {
    std::int64_t written = 0;  // steps of the chunks handed to the writer
    bool stopped = false;      // ended early, by the writer or by *plan.stop
};

// Gets the steps of the next chunk, consecutive and in order; returning false ends the range.
using ChunkWriter = std::function<bool(std::span<const StepResult>)>;

// Computes steps plan.first..plan.last (at most ~2^62), or the plan's share or taken blocks of
// them, and hands them to `write` on the calling thread, chunk after chunk in step order. Every
// worker restores extended precision before it computes. Returns when every step is written or the
// range was stopped (by `write` or *plan.stop: no chunk is handed on after it); either way every
// worker is joined. An exception in a worker (std::bad_alloc) or in `write` ends the range: no
// chunk from the failing one on is written, the workers stop within a step and are joined, what
// they held is released, and the exception goes on to the caller (the first chunk's, when several
// fail).
ParallelOutcome ComputeStepsInOrder(const ParallelPlan& plan, const ChunkWriter& write);
}  // namespace stream
