// The parallel engine against the literal oracle on the same stream: the same steps, bit for
// bit and in order, for any number of threads, chunk size and range; a stop from the writer or
// from outside ends it with a clean prefix; an exception in the writer reaches the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oracle/OracleStream.h"
#include "stream/Parallel.h"
#include "tests/support/Bits.h"
#include "tests/support/LoweredPrecision.h"
#include "vcl/core/Precision.h"
#include "vcl/core/Random.h"

namespace {
constexpr std::int32_t kRows = 320;  // 271 steps: a multiple of no chunk size used here
constexpr std::int64_t kSteps = kRows - 49;

// The oracle's steps 1..kSteps (index step - 1), streamed once for the whole suite.
const std::vector<oracle::Step>& OracleSteps() {
    static const std::vector<oracle::Step> steps = [] {
        std::vector<oracle::Step> s;
        oracle::Run(kRows, [&](std::int64_t, std::int32_t, const oracle::Step& step) {
            s.push_back(step);
        });
        return s;
    }();
    return steps;
}

// Every step the engine wrote, in the order it wrote them.
struct Written {
    std::vector<stream::StepResult> steps;
    int chunks = 0;
};

stream::ChunkWriter Collect(Written& written) {
    return [&written](std::span<const stream::StepResult> chunk) {
        ++written.chunks;
        written.steps.insert(written.steps.end(), chunk.begin(), chunk.end());
        return true;
    };
}

// Steps first, first + 1, ... as the oracle computes them; the first few mismatches named.
::testing::AssertionResult AreOracleSteps(const std::vector<stream::StepResult>& steps,
                                          std::int64_t first) {
    int wrong = 0;
    std::string message;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::int64_t step = first + static_cast<std::int64_t>(i);
        const stream::StepResult& r = steps[i];
        const oracle::Step& o = OracleSteps()[static_cast<std::size_t>(step - 1)];
        const bool same = r.step == step && r.rows == step + 49 &&
                          testsupport::ImageOf(r.x2_00) == testsupport::ImageOf(o.x2_00) &&
                          testsupport::ImageOf(r.det) == testsupport::ImageOf(o.det);
        if (!same && ++wrong <= 3)
            message += "\n  at " + std::to_string(i) + ": step " + std::to_string(r.step) +
                       " rows " + std::to_string(r.rows) + " det " + testsupport::HexImage(r.det) +
                       " where step " + std::to_string(step) + " det " +
                       testsupport::HexImage(o.det) + " was expected";
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " wrong steps" << message;
}

struct Spread {
    int threads;
    std::int64_t chunkSteps;
    int chunksInFlight;  // 0: the default
};

// Chunk boundaries fall all over the range (chunks of 1, 7, 16 and 64 steps over 271 and 243
// steps), so each of them starts from a jumped generator and 49 rows streamed again.
TEST(ParallelEngine, SameStepsAsTheOracleForAnyThreadsChunksAndRange) {
    const Spread spreads[] = {{1, 7, 0}, {1, 64, 0}, {2, 1, 0}, {2, 16, 0}, {3, 7, 0},
                              {3, 7, 1}, {7, 16, 0}, {7, 7, 2}, {7, 64, 0}, {16, 1, 3}};
    const std::pair<std::int64_t, std::int64_t> ranges[] = {{1, kSteps}, {13, kSteps - 16}};
    for (const Spread& spread : spreads) {
        for (const auto& [first, last] : ranges) {
            SCOPED_TRACE(std::to_string(spread.threads) + " threads, chunks of " +
                         std::to_string(spread.chunkSteps) + ", " +
                         std::to_string(spread.chunksInFlight) + " in flight, steps " +
                         std::to_string(first) + " to " + std::to_string(last));
            Written written;
            const stream::ParallelOutcome outcome = stream::ComputeStepsInOrder(
                {first, last, spread.threads, spread.chunkSteps, spread.chunksInFlight},
                Collect(written));
            EXPECT_FALSE(outcome.stopped);
            EXPECT_EQ(outcome.written, last - first + 1);
            ASSERT_EQ(written.steps.size(), static_cast<std::size_t>(last - first + 1));
            EXPECT_TRUE(AreOracleSteps(written.steps, first));
            const std::int64_t steps = last - first + 1;
            EXPECT_EQ(written.chunks, (steps + spread.chunkSteps - 1) / spread.chunkSteps);
        }
    }
}

// Blocks of whole chunks taken while the range runs (as the ranks of an MPI job get them from
// rank 0): each taker computes just the blocks it took, in the order it took them, and the
// takers' blocks put back in block order are the whole range, right, whatever the threads;
// blocks that do not divide the range (the last one short), blocks of one chunk, more takers
// than blocks, takers of unequal shares, a taker that takes its blocks backwards, one that
// takes none.
TEST(ParallelEngine, BlocksTakenWhileTheRangeRunsPutTogetherAreTheRange) {
    struct Deal {
        std::int64_t first, last, chunkSteps, blockChunks;
        std::vector<int> owners;  // of blocks 0, 1, 2, ... in turn (repeated over the range)
        int takers;
        bool lastBackwards;  // the last taker takes its blocks from the range's end on
        int threads;
    };
    const Deal deals[] = {{1, kSteps, 7, 3, {0, 1}, 2, false, 1},
                          {13, kSteps - 16, 5, 4, {0, 1, 2}, 3, true, 2},
                          {1, kSteps, 16, 1, {0, 1, 2, 3}, 4, false, 3},
                          {1, 40, 16, 2, {0, 1, 2, 3, 4}, 5, false, 2},
                          {1, kSteps, 1, 64, {0, 1, 2}, 3, true, 4},
                          {1, kSteps, 7, 2, {0, 1, 1}, 2, false, 2},
                          {13, kSteps, 3, 5, {0, 2, 2, 2, 1, 1}, 3, true, 1},
                          {1, kSteps, 16, 2, {0}, 2, false, 3}};
    for (const Deal& d : deals) {
        const stream::Chunks whole{d.first, d.last, d.chunkSteps, d.blockChunks};
        SCOPED_TRACE("steps " + std::to_string(d.first) + " to " + std::to_string(d.last) +
                     ", chunks of " + std::to_string(d.chunkSteps) + ", blocks of " +
                     std::to_string(d.blockChunks) + ", " + std::to_string(d.takers) + " takers, " +
                     std::to_string(d.threads) + " threads");
        std::vector<std::vector<std::int64_t>> takes(static_cast<std::size_t>(d.takers));
        for (std::int64_t b = 0; b < whole.Blocks(); ++b)
            takes[static_cast<std::size_t>(d.owners[static_cast<std::size_t>(b) % d.owners.size()])]
                .push_back(b);
        if (d.lastBackwards) std::reverse(takes.back().begin(), takes.back().end());

        std::vector<stream::StepResult> together(static_cast<std::size_t>(d.last - d.first + 1));
        for (const std::vector<std::int64_t>& take : takes) {
            std::size_t next = 0;
            stream::ParallelPlan plan{d.first, d.last, d.threads, d.chunkSteps};
            plan.blockChunks = d.blockChunks;
            plan.takeBlock = [&] { return next < take.size() ? take[next++] : std::int64_t{-1}; };
            Written written;
            const stream::ParallelOutcome outcome =
                stream::ComputeStepsInOrder(plan, Collect(written));
            EXPECT_FALSE(outcome.stopped);
            EXPECT_EQ(next, take.size()) << "blocks left untaken";
            // Its blocks' steps, one after another in the order taken.
            std::size_t at = 0;
            for (const std::int64_t b : take) {
                for (std::int64_t step = whole.BlockFirst(b); step <= whole.BlockLast(b); ++step) {
                    ASSERT_LT(at, written.steps.size()) << "block " << b << " cut short";
                    ASSERT_EQ(written.steps[at].step, step) << "block " << b;
                    together[static_cast<std::size_t>(step - d.first)] = written.steps[at++];
                }
            }
            EXPECT_EQ(at, written.steps.size()) << "steps of no block taken";
            EXPECT_EQ(outcome.written, static_cast<std::int64_t>(at));
        }
        EXPECT_TRUE(AreOracleSteps(together, d.first));
    }
}

// The generator a chunk starts from, jumped in O(log n), is the one the window's stream has
// stepped to at that row: at chunk boundaries near the start and far into a long run.
TEST(ParallelEngine, JumpedGeneratorIsTheSteppedOneAtChunkBoundaries) {
    vcl::RandomGenerator stepped;
    std::int64_t draws = 0;
    for (const std::int64_t step : {1, 2, 17, 33, 49, 50, 51, 1 + 16 * 625, 1 + 16 * 62500}) {
        for (; draws < (step - 1) * 50; ++draws) stepped.Draw();
        EXPECT_EQ(stream::GeneratorAtStep(step).State(), stepped.State()) << "step " << step;
    }
}

// A range of one step, at the first, in the middle and at the last step, on several threads.
TEST(ParallelEngine, OneStepRanges) {
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{100}, kSteps}) {
        Written written;
        stream::ComputeStepsInOrder({step, step, 4}, Collect(written));
        ASSERT_EQ(written.steps.size(), 1u) << step;
        EXPECT_TRUE(AreOracleSteps(written.steps, step));
    }
    Written none;
    EXPECT_EQ(stream::ComputeStepsInOrder({5, 4, 4}, Collect(none)).written, 0);
    EXPECT_EQ(none.chunks, 0);
}

// The writer ends the range: nothing more is handed to it, the outcome says so, and the
// workers are gone when the call returns (a writer called after it would fail the test).
TEST(ParallelEngine, WriterReturningFalseEndsTheRangeAfterItsChunk) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Written written;
        bool returned = false;
        const stream::ParallelOutcome outcome = stream::ComputeStepsInOrder(
            {1, kSteps, threads, 8}, [&](std::span<const stream::StepResult> chunk) {
                EXPECT_FALSE(returned) << "written after the end";
                written.steps.insert(written.steps.end(), chunk.begin(), chunk.end());
                return ++written.chunks < 3;
            });
        returned = true;
        EXPECT_TRUE(outcome.stopped);
        EXPECT_EQ(outcome.written, 24);
        EXPECT_EQ(written.chunks, 3);
        EXPECT_TRUE(AreOracleSteps(written.steps, 1));
    }
}

// The caller's stop flag (a signal handler sets it) ends the range: no chunk is handed on once
// it is set, also when it is set before the first.
TEST(ParallelEngine, StopFlagEndsTheRangeWithTheStepsWrittenSoFar) {
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        stream::StopFlag stop{0};
        Written written;
        const stream::ParallelOutcome outcome = stream::ComputeStepsInOrder(
            {1, kSteps, threads, 5, 0, &stop}, [&](std::span<const stream::StepResult> chunk) {
                EXPECT_FALSE(stop.load()) << "written after the stop";
                written.steps.insert(written.steps.end(), chunk.begin(), chunk.end());
                if (++written.chunks == 4) stop.store(1);
                return true;
            });
        EXPECT_TRUE(outcome.stopped);
        EXPECT_EQ(written.chunks, 4);
        EXPECT_EQ(outcome.written, 20);
        EXPECT_TRUE(AreOracleSteps(written.steps, 1));

        Written nothing;
        EXPECT_TRUE(stream::ComputeStepsInOrder({1, kSteps, threads, 5, 0, &stop}, Collect(nothing))
                        .stopped);
        EXPECT_EQ(nothing.chunks, 0);
    }
}

// A writer that throws (its output failed) ends the range; the exception reaches the caller
// once the workers are joined.
TEST(ParallelEngine, ExceptionInTheWriterReachesTheCaller) {
    for (const int threads : {1, 4}) {
        int chunks = 0;
        EXPECT_THROW(stream::ComputeStepsInOrder({1, kSteps, threads, 4},
                                                 [&](std::span<const stream::StepResult>) {
                                                     if (++chunks == 2)
                                                         throw std::runtime_error("disk full");
                                                     return true;
                                                 }),
                     std::runtime_error)
            << threads << " threads";
        EXPECT_EQ(chunks, 2) << threads << " threads";
    }
}

#if STREAMDET_X87
// The x87 control word a thread starts with is not trusted: a caller left at double precision
// and rounding toward zero still gets the extended results from every worker.
TEST(ParallelEngine, WorkersComputeAtExtendedPrecisionWhateverTheCallerLeft) {
    const std::uint16_t saved = testsupport::LowerPrecision();
    bool inherited = false;
    std::thread([&inherited] { inherited = !vcl::ExtendedPrecision(); }).join();
    Written written;
    stream::ComputeStepsInOrder({1, 60, 3, 7}, Collect(written));
    vcl::float80::SetControlWord(saved);
#if !defined(_WIN32)  // MinGW starts every std::thread at extended precision
    EXPECT_TRUE(inherited) << "a new thread did not start with its creator's control word";
#else
    (void)inherited;
#endif
    EXPECT_TRUE(AreOracleSteps(written.steps, 1));
}
#endif
}  // namespace
