#pragma once
// The runner's steps: how many a run of some length makes, and how they reach whoever writes
// them. Rows come from the same generator and go through the same row and compute steps
// (stream/), so step k is the window's k-th compute step of a run started right after program
// start.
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

// Called with every compute step in step order; returning false ends the run.
using StepSink = std::function<bool(const StepResult&)>;
}  // namespace cli
