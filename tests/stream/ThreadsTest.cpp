// The library from several threads at once: each thread streams a whole run of the window's
// length through its own matrices, its own work pool and kernel scratch, and gets exactly the
// results of the same run on one thread, on all ten bytes of every step.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "stream/Run.h"
#include "tests/support/Bits.h"
#include "tests/support/RunLength.h"
#include "vcl/core/Precision.h"
#include "vcl/core/Random.h"

namespace {
constexpr std::int64_t kSteps = testsupport::kWholeRunSteps;

std::vector<stream::StepResult> StepsOfARange() {
    std::vector<stream::StepResult> steps;
    stream::ComputeStepRange(1, kSteps, [&steps](const stream::StepResult& r) {
        steps.push_back(r);
        return true;
    });
    return steps;
}

// A run as the window streams it: from this thread's runtime generator, which every thread
// starts at the program's start-up state.
std::vector<stream::StepResult> StepsOfAWindowRun() {
    struct Collect {
        std::vector<stream::StepResult> steps;
        bool GoOn() const { return true; }
        void BeforeCompute() {}
        void Computed(const DMatrix& x, const DMatrix& x2, Extended det) {
            const std::int64_t step = x.RowCount - stream::N + 1;
            steps.push_back({step, x.RowCount, x2.Row[0][0], det});
        }
        void PassDone() {}
    } hooks;
    DMatrix x;
    DMatrix x2;
    stream::StreamRun(x, x2, testsupport::kWholeRunRows, vcl::ThreadRandomGenerator(), hooks);
    return hooks.steps;
}

int Differences(const std::vector<stream::StepResult>& got,
                const std::vector<stream::StepResult>& expected) {
    if (got.size() != expected.size()) return -1;
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].step != expected[i].step ||
            !vcl::float80::SameBits(got[i].x2_00, expected[i].x2_00) ||
            !vcl::float80::SameBits(got[i].det, expected[i].det))
            ++wrong;
    return wrong;
}

TEST(Threads, RunsAtOnceEachGetTheSingleThreadResults) {
    const std::vector<stream::StepResult> expected = StepsOfARange();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kSteps));
    EXPECT_EQ(Differences(StepsOfAWindowRun(), expected), 0) << "on this thread";

    constexpr int kThreads = 4;
    std::vector<std::vector<stream::StepResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &results] {
            vcl::RestoreExtendedPrecision();
            results[static_cast<std::size_t>(t)] =
                t % 2 == 0 ? StepsOfARange() : StepsOfAWindowRun();
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(Differences(results[static_cast<std::size_t>(t)], expected), 0) << "thread " << t;
    for (const DMatrix& slot : WorkPool) EXPECT_EQ(slot.Row, nullptr);
}

// A range started from a jumped generator sees the rows of the whole run: its steps are those
// of the run, at the start, in the middle, at the end, and for one step alone.
TEST(Threads, RangesFromAJumpedGeneratorAreTheRunsSteps) {
    const std::vector<stream::StepResult> whole = StepsOfARange();
    struct Range {
        std::int64_t first;
        std::int64_t last;
    };
    for (const Range r :
         {Range{1, 1}, Range{1, 50}, Range{2, 51}, Range{kSteps / 2, kSteps / 2 + 54},
          Range{kSteps, kSteps}, Range{kSteps - 99, kSteps}}) {
        std::vector<stream::StepResult> got;
        stream::ComputeStepRange(r.first, r.last, [&got](const stream::StepResult& s) {
            got.push_back(s);
            return true;
        });
        const std::vector<stream::StepResult> expected(whole.begin() + (r.first - 1),
                                                       whole.begin() + r.last);
        EXPECT_EQ(Differences(got, expected), 0) << "steps " << r.first << ".." << r.last;
        EXPECT_EQ(got.front().rows, r.first + stream::N - 1);
    }
    EXPECT_SAME_BITS(stream::ComputeStepAt(kSteps).det, whole.back().det);
}
}  // namespace
