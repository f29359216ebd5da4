// A failed allocation in a worker (the n-th new[] of the run fails, on whichever thread makes
// it) ends the parallel range: the exception reaches the caller, every step written is one of
// a gap-free prefix, and nothing the workers held is left allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "stream/Parallel.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Bits.h"

namespace {
constexpr std::int64_t kSteps = 200;

std::vector<stream::StepResult> Reference() {
    std::vector<stream::StepResult> steps;
    stream::ComputeStepRange(1, kSteps, [&](const stream::StepResult& r) {
        steps.push_back(r);
        return true;
    });
    return steps;
}

TEST(ParallelFailure, FailedAllocationInAWorkerStopsTheRunWithNoStepAfterIt) {
    const std::vector<stream::StepResult> reference = Reference();
    // About a hundred new[] a step: the failure lands in the first chunk, early, mid-run, late.
    for (const int threads : {1, 3, 7}) {
        for (const long failing : {1L, 60L, 3000L, 12000L, 19000L}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, new[] " + std::to_string(failing) +
                         " fails");
            const std::ptrdiff_t base = testsupport::LiveArrays();
            std::vector<stream::StepResult> written;
            testsupport::FailArrayAllocation(failing);
            EXPECT_THROW(stream::ComputeStepsInOrder(
                             {1, kSteps, threads, 8},
                             [&](std::span<const stream::StepResult> chunk) {
                                 written.insert(written.end(), chunk.begin(), chunk.end());
                                 return true;
                             }),
                         std::bad_alloc);
            testsupport::FailArrayAllocation(0);
            EXPECT_LT(written.size(), static_cast<std::size_t>(kSteps));
            int wrong = 0;
            for (std::size_t i = 0; i < written.size(); ++i) {
                const stream::StepResult& r = written[i];
                const bool same =
                    r.step == reference[i].step &&
                    testsupport::ImageOf(r.det) == testsupport::ImageOf(reference[i].det);
                if (!same && ++wrong <= 3)
                    ADD_FAILURE() << "written as step " << i + 1 << ": step " << r.step;
            }
            EXPECT_EQ(testsupport::LiveArrays(), base) << "left allocated by the workers";
        }
    }
}

// The same run without a fault writes every step and leaves nothing behind either.
TEST(ParallelFailure, WholeRunOnThreadsLeavesNothingAllocated) {
    const std::ptrdiff_t base = testsupport::LiveArrays();
    std::int64_t written = 0;
    const stream::ParallelOutcome outcome =
        stream::ComputeStepsInOrder({1, kSteps, 5, 8}, [&](std::span<const stream::StepResult> c) {
            written += static_cast<std::int64_t>(c.size());
            return true;
        });
    EXPECT_EQ(written, kSteps);
    EXPECT_EQ(outcome.written, kSteps);
    EXPECT_EQ(testsupport::LiveArrays(), base);
}
}  // namespace
