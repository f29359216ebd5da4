#pragma once
// The runner's stream: the window's pass loop without the window. Rows come from the same
// generator and go through the same row and compute steps (stream/), so step k here is the
// window's k-th compute step of a run started right after program start.
#include <cstdint>
#include <functional>

#include "stream/Run.h"

namespace cli {
inline constexpr std::int32_t kMaxRows = 1000000000;  // longest run the runner streams

// The last compute step of a run of `rows` rows (step k is made with row k + N - 1), 0 when the
// window never fills.
inline constexpr std::int64_t LastStepOf(std::int64_t rows) {
    return rows >= stream::N ? rows - (stream::N - 1) : 0;
}

// What one compute step leaves behind: the values the window's readout would show.
using StepResult = stream::StepResult;

// Called after every compute step; returning false ends the run after the current pass.
using StepSink = std::function<bool(const StepResult&)>;

struct RunTotals {
    std::int32_t rows = 0;   // rows streamed (X.RowCount after the run)
    std::int64_t steps = 0;  // compute steps made
};

// Streams `rows` rows through a fresh X and X2, on this thread, and releases both at the end,
// also when the sink stops the run early. X's row table has an entry for every row (8 bytes
// each): for runs of the window's length; the runner itself computes in chunks
// (cli/ParallelRun.h), whatever the length. The generator is not reseeded: like the window, a
// run continues the sequence where the previous one left it.
RunTotals StreamRun(std::int32_t rows, const StepSink& sink);
}  // namespace cli
