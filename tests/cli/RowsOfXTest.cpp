// Memory of a run, counted at the array allocations: the window matrix X never holds more
// than 51 rows, the work pool one temporary at a time, and a run leaves nothing behind,
// also when it is stopped early.
#include <gtest/gtest.h>

#include "cli/Run.h"
#include "stream/Run.h"
#include "tests/support/AllocationCounter.h"
#include "vcl/core/Random.h"

namespace {
constexpr std::ptrdiff_t kTable = 1;                  // X's row table
constexpr std::ptrdiff_t kX2 = 1 + stream::N;         // X2's table and rows
constexpr std::ptrdiff_t kTemporary = 1 + stream::N;  // a pool temporary: table and rows

// The runner's pass steps one by one over a whole run, with the peak taken inside each.
TEST(RowsOfX, AtMostFiftyOneRowsAndOneTemporaryAtAnyTime) {
    vcl::srand(1);
    const std::ptrdiff_t base = testsupport::LiveArrays();
    DMatrix x;
    DMatrix x2;
    stream::StartRun(x, x2);
    const std::ptrdiff_t tables = base + kTable + kX2;
    ASSERT_EQ(testsupport::LiveArrays(), tables);

    std::ptrdiff_t mostRows = 0;
    std::ptrdiff_t mostTemporaries = 0;
    int leakySteps = 0;
    for (; x.RowCount <= x.MaxRows; ++x.RowCount) {
        testsupport::ResetPeakLiveArrays();
        stream::AddStreamRow(x, vcl::ThreadRandomGenerator());
        mostRows = std::max(mostRows, testsupport::PeakLiveArrays() - tables);
        if (!stream::WindowFull(x)) continue;
        const std::ptrdiff_t before = testsupport::LiveArrays();
        testsupport::ResetPeakLiveArrays();
        stream::ComputeStep(x, x2);
        mostTemporaries = std::max(mostTemporaries, testsupport::PeakLiveArrays() - before);
        if (testsupport::LiveArrays() != before) ++leakySteps;
    }
    EXPECT_EQ(mostRows, 51) << "rows of X allocated at once";
    EXPECT_EQ(mostTemporaries, kTemporary) << "arrays a compute step holds beyond X and X2";
    EXPECT_EQ(leakySteps, 0);
    EXPECT_EQ(testsupport::LiveArrays(), tables + stream::N);

    --x.RowCount;
    stream::ReleaseRun(x, x2);
    EXPECT_EQ(testsupport::LiveArrays(), base);
}

// The runner's own loop: after every step X holds its 50 window rows and nothing else is
// left over; at the end, whole or stopped, everything is released.
TEST(RowsOfX, RunnerHoldsTheWindowAndReleasesItAll) {
    for (const bool stopEarly : {false, true}) {
        SCOPED_TRACE(stopEarly ? "stopped at step 100" : "whole run");
        vcl::srand(1);
        const std::ptrdiff_t base = testsupport::LiveArrays();
        int wrong = 0;
        const cli::RunTotals totals = cli::StreamRun(10000, [&](const cli::StepResult& r) {
            if (testsupport::LiveArrays() != base + kTable + stream::N + kX2) ++wrong;
            return !(stopEarly && r.step == 100);
        });
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(totals.steps, stopEarly ? 100 : 9951);
        EXPECT_EQ(totals.rows, stopEarly ? 149 : 10000);
        EXPECT_EQ(testsupport::LiveArrays(), base);
    }
}
}  // namespace
