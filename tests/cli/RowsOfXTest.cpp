// Memory of a run, counted at the array allocations: the window matrix X never holds more
// than 51 rows, the work pool one temporary at a time, and a run leaves nothing behind,
// also when it is stopped early.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/Options.h"
#include "cli/RunSteps.h"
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

// The runner's path (streamdet-cli --jobs 1, chunk after chunk on this thread): a chunk's
// window, X2 and one temporary at most at any time, nothing held between two chunks (when the
// steps reach the writer), and at the end, whole or stopped, everything released.
TEST(RowsOfX, RunnerHoldsOneChunksWindowAtATimeAndReleasesItAll) {
    char program[] = "streamdet-cli";
    char jobs[] = "--jobs=1";
    std::string rows = "--rows=" + std::to_string(testsupport::kWholeRunRows);
    char* argv[] = {program, jobs, rows.data(), nullptr};
    const cli::ParsedCommandLine parsed = cli::ParseCommandLine(3, argv);
    ASSERT_EQ(parsed.action, cli::ParsedCommandLine::Action::Run) << parsed.problem;
    // The row step holds 51 rows for a moment, the compute step 50 and a temporary.
    const std::ptrdiff_t mostAtOnce =
        kTable + kX2 + std::max<std::ptrdiff_t>(51, stream::N + kTemporary);
    for (const bool stopEarly : {false, true}) {
        SCOPED_TRACE(stopEarly ? "stopped at step 100" : "whole run");
        const std::ptrdiff_t base = testsupport::LiveArrays();
        testsupport::ResetPeakLiveArrays();
        int heldBetweenChunks = 0;
        const cli::RangeTotals totals = cli::RunSteps(
            parsed.options,
            [&](const cli::StepResult& r) {
                if (testsupport::LiveArrays() != base) ++heldBetweenChunks;
                return !(stopEarly && r.step == 100);
            },
            nullptr);
        EXPECT_EQ(heldBetweenChunks, 0);
        EXPECT_EQ(testsupport::PeakLiveArrays() - base, mostAtOnce);
        EXPECT_EQ(totals.steps, stopEarly ? 100 : testsupport::kWholeRunSteps);
        EXPECT_EQ(totals.stopped, stopEarly);
        EXPECT_EQ(testsupport::LiveArrays(), base);
    }
}
}  // namespace
