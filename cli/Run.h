#pragma once
// The runner's stream: the window's pass loop without the window. Rows come from the same
// generator and go through the same row and compute steps (stream/), so step k here is the
// window's k-th compute step of a run started right after program start.
#include <cstdint>
#include <functional>

#include "stream/Run.h"

namespace cli {
inline constexpr std::int32_t kMaxRows = 1000000;  // longest run the runner streams

// What one compute step leaves behind: the values the window's readout would show.
using StepResult = stream::StepResult;

// Called after every compute step; returning false ends the run after the current pass.
using StepSink = std::function<bool(const StepResult&)>;

struct RunTotals {
    std::int32_t rows = 0;   // rows streamed (X.RowCount after the run)
    std::int64_t steps = 0;  // compute steps made
};

// Streams `rows` rows (1 .. kMaxRows) through a fresh X and X2 and releases both at the end,
// also when the sink stops the run early. The generator is not reseeded: like the window, a
// run continues the sequence where the previous one left it.
RunTotals StreamRun(std::int32_t rows, const StepSink& sink);
}  // namespace cli
