#include "cli/Run.h"

#include "stream/StreamPass.h"

namespace cli {
RunTotals StreamRun(std::int32_t rows, const StepSink& sink) {
    DMatrix x;
    DMatrix x2;
    // Room for exactly `rows` rows: the loop ends when X.RowCount passes X.MaxRows.
    stream::StartStream(x, rows);
    x2.Init(stream::N, stream::N, stream::N, stream::N);

    RunTotals totals;
    bool stop = false;
    while (x.RowCount <= x.MaxRows && !stop) {
        stream::AddStreamRow(x);
        if (stream::WindowFull(x)) {
            const long double det = stream::ComputeStep(x, x2);
            ++totals.steps;
            stop = !sink(StepResult{totals.steps, x.RowCount, x2.Row[0][0], det});
        }
        // The pass ends as the window's does, also when the sink asked to stop, so that the
        // row count below releases exactly the rows the window holds.
        ++x.RowCount;
    }
    --x.RowCount;
    totals.rows = x.RowCount;
    if (x2.Row != nullptr) x2.Free();
    if (x.Row != nullptr) x.Free();
    return totals;
}
}  // namespace cli
