#include "cli/Run.h"

#include "stream/Run.h"

namespace cli {
RunTotals StreamRun(std::int32_t rows, const StepSink& sink) {
    // The runner's part of each pass: every compute step goes to the sink, which may stop the
    // run (the pass still ends as the window's does).
    struct RunnerHooks {
        const StepSink& sink;
        RunTotals totals;
        bool stop = false;
        bool GoOn() const { return !stop; }
        void BeforeCompute() {}
        void Computed(const DMatrix& x, const DMatrix& x2, Extended det) {
            ++totals.steps;
            stop = !sink(StepResult{totals.steps, x.RowCount, x2.Row[0][0], det});
        }
        void PassDone() {}
    } hooks{sink, {}};
    DMatrix x;
    DMatrix x2;
    // Room for exactly `rows` rows: the loop ends when X.RowCount passes X.MaxRows.
    stream::StreamRun(x, x2, rows, vcl::ThreadRandomGenerator(), hooks);
    hooks.totals.rows = x.RowCount;
    return hooks.totals;
}
}  // namespace cli
