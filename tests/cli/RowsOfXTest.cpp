// Memory of a run, counted at the array allocations: the window matrix X never holds more
// than 51 rows, the work pool one temporary at a time, and a run leaves nothing behind,
// also when it is stopped early.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/Run.h"
#include "stream/Run.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RunLength.h"
#include "vcl/core/Random.h"

namespace {
constexpr std::ptrdiff_t kTable = 1;                  // X's row table
constexpr std::ptrdiff_t kX2 = 1 + stream::N;         // X2's table and rows
constexpr std::ptrdiff_t kTemporary = 1 + stream::N;  // a pool temporary: table and rows

// A whole run through the shared pass loop, with the peak taken inside each pass: in its
// row step and in its compute step.
TEST(RowsOfX, AtMostFiftyOneRowsAndOneTemporaryAtAnyTime) {
    vcl::srand(1);
    const std::ptrdiff_t base = testsupport::LiveArrays();
    struct Measure {
        std::ptrdiff_t tables;
        std::ptrdiff_t mostRows = 0;
        std::ptrdiff_t mostTemporaries = 0;
        std::ptrdiff_t beforeCompute = 0;
        int leakySteps = 0;
        bool GoOn() const { return true; }
        void BeforeCompute() {
            RowStepDone();
            beforeCompute = testsupport::LiveArrays();
            testsupport::ResetPeakLiveArrays();
        }
        void Computed(const DMatrix&, const DMatrix&, Extended) {
            mostTemporaries =
                std::max(mostTemporaries, testsupport::PeakLiveArrays() - beforeCompute);
            if (testsupport::LiveArrays() != beforeCompute) ++leakySteps;
            computed = true;
        }
        void PassDone() {
            if (!computed) RowStepDone();
            computed = false;
            testsupport::ResetPeakLiveArrays();
        }
        void RowStepDone() {
            mostRows = std::max(mostRows, testsupport::PeakLiveArrays() - tables);
        }
        bool computed = false;
    } measure{base + kTable + kX2};
    DMatrix x;
    DMatrix x2;
    stream::StartRun(x, x2, testsupport::kWholeRunRows);
    ASSERT_EQ(testsupport::LiveArrays(), measure.tables);
    testsupport::ResetPeakLiveArrays();
    stream::RunPasses(x, x2, vcl::ThreadRandomGenerator(), measure);

    EXPECT_EQ(x.RowCount, testsupport::kWholeRunRows);
    EXPECT_EQ(measure.mostRows, 51) << "rows of X allocated at once";
    EXPECT_EQ(measure.mostTemporaries, kTemporary) << "arrays a compute step holds beyond X and X2";
    EXPECT_EQ(measure.leakySteps, 0);
    EXPECT_EQ(testsupport::LiveArrays(), measure.tables + stream::N);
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
        const cli::RunTotals totals =
            cli::StreamRun(testsupport::kWholeRunRows, [&](const cli::StepResult& r) {
                if (testsupport::LiveArrays() != base + kTable + stream::N + kX2) ++wrong;
                return !(stopEarly && r.step == 100);
            });
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(totals.steps, stopEarly ? 100 : testsupport::kWholeRunSteps);
        EXPECT_EQ(totals.rows, stopEarly ? 149 : testsupport::kWholeRunRows);
        EXPECT_EQ(testsupport::LiveArrays(), base);
    }
}
}  // namespace
