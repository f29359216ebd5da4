#pragma once
// A run: X and X2 made ready, passes until the row limit or the caller's stop, and what it
// held released. The window and the runner drive the same loop; they differ only in what
// happens around the compute step and after each pass, which they pass in as hooks:
//
//   struct Hooks {
//       bool GoOn();            // tested before every pass, the first included
//       void BeforeCompute();   // the window full, the compute step about to start
//       void Computed(const DMatrix& x, const DMatrix& x2, Extended det);
//       void PassDone();        // after every pass, before RowCount moves on
//   };
#include <cstdint>

#include "matrix/Dmatrix.h"
#include "matrix/Kernels.h"
#include "stream/StreamPass.h"
#include "vcl/core/Random.h"

namespace stream {
// X: a 50 x 50 window, no rows yet, room for maxRows rows, RowCount 1. X2: 50 x 50 with all
// its rows (not initialised).
void StartRun(DMatrix& x, DMatrix& x2, std::int32_t maxRows = RowLimit);

// While X.RowCount <= X.MaxRows and hooks.GoOn(): the pass's row from `generator`, the
// compute step once the window is full, hooks.PassDone(), RowCount + 1. Afterwards RowCount
// is the number of rows streamed.
template <class Hooks>
void RunPasses(DMatrix& x, DMatrix& x2, vcl::RandomGenerator& generator, Hooks& hooks) {
    while (x.RowCount <= x.MaxRows && hooks.GoOn()) {
        AddStreamRow(x, generator);
        if (WindowFull(x)) {
            hooks.BeforeCompute();
            const Extended det = ComputeStep(x, x2);
            hooks.Computed(x, x2, det);
        }
        hooks.PassDone();
        x.RowCount = x.RowCount + 1;
    }
    x.RowCount = x.RowCount - 1;
}

// The end of a run: X2, then X, released where they hold storage.
void ReleaseRun(DMatrix& x, DMatrix& x2);

// What a pass cut short by an exception may have left outside the window's rows: a
// temporary in the work pool (a failure between product and assignment) and the row it was
// about to drop below the window (a failed AddRow). ReleaseRun releases the rest.
void ReleaseCutShortPass(DMatrix& x);

// One compute step of a run started right after program start, as a result to keep.
struct StepResult {
    std::int64_t step;  // 1 for the pass that fills the window
    std::int64_t rows;  // X.RowCount in that pass: step + N - 1
    Extended x2_00;     // element 0 of X2's table row 0
    Extended det;       // determinant of X2
};

// The runtime's generator as it stands at program start, advanced to the first row of step
// `step`'s window (step >= 1): (step - 1) rows of N draws on.
vcl::RandomGenerator GeneratorAtStep(std::int64_t step);

// A whole run on X and X2: StartRun, RunPasses, ReleaseRun. What a failing pass held is
// released before the exception goes on to the caller.
template <class Hooks>
void StreamRun(DMatrix& x, DMatrix& x2, std::int32_t maxRows, vcl::RandomGenerator& generator,
               Hooks& hooks) {
    // The run's rows, each split once when drawn, for the products of the steps it serves.
    const dmatrix::kernels::KeptRowsScope keptRows;
    try {
        StartRun(x, x2, maxRows);
        RunPasses(x, x2, generator, hooks);
    } catch (...) {
        ReleaseCutShortPass(x);
        ReleaseRun(x, x2);
        throw;
    }
    ReleaseRun(x, x2);
}

// Steps first..last (1 <= first <= last, last - first < 2^31 - N) of a run started right
// after program start, on this thread, with a window table that covers just those steps;
// sink(const StepResult&) for each, in order. A sink that returns false ends the range after
// that step.
template <class Sink>
void ComputeStepRange(std::int64_t first, std::int64_t last, Sink&& sink) {
    struct RangeHooks {
        std::int64_t first;
        Sink& sink;
        bool goOn = true;
        bool GoOn() const { return goOn; }
        void BeforeCompute() {}
        void Computed(const DMatrix& window, const DMatrix& square, Extended det) {
            const std::int64_t step = first + (window.RowCount - N);
            goOn = sink(StepResult{step, step + N - 1, square.Row[0][0], det});
        }
        void PassDone() {}
    } hooks{first, sink};
    DMatrix x;
    DMatrix x2;
    vcl::RandomGenerator generator = GeneratorAtStep(first);
    StreamRun(x, x2, static_cast<std::int32_t>(last - first + N), generator, hooks);
}

// Step `step` alone, as ComputeStepRange(step, step) gives it.
inline StepResult ComputeStepAt(std::int64_t step) {
    StepResult result{};
    ComputeStepRange(step, step, [&result](const StepResult& r) {
        result = r;
        return true;
    });
    return result;
}
}  // namespace stream
