// The shared pass steps: the row source, the sliding window and the compute step, against the
// literal oracle on the same stream.
#include <gtest/gtest.h>

#include "stream/Run.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/Random.h"

using namespace testsupport::literals;

namespace {
// Checks the random row stream from its unit value up to a full run. The fixture seeds the
// generator with 1 before each test, so expected values are fixed. Runs go StartRun, RunPasses,
// ReleaseRun, with a hooks object inspecting each compute step.
class StreamPass : public ::testing::Test {
protected:
    void SetUp() override { vcl::srand(1); }
};
}  // namespace

TEST_F(StreamPass, UnitIsNearestToOneOver32767) {
    EXPECT_SAME_BITS(stream::kUnit, 0x8.001000200040008p-18_x80);
}

TEST_F(StreamPass, FirstValueOfTheStream) {
    const Extended v = stream::NextValue();
    EXPECT_SAME_BITS(v, Extended(131) * stream::kUnit);
    EXPECT_EQ(vcl::FloatToStr(v, '.'), "0.00399792474135563");
}

TEST_F(StreamPass, WindowSlidesAndComputesLikeTheOracle) {
    vcl::srand(1);
    oracle::Matrix all;
    for (int k = 0; k < 52; ++k) {
        all.emplace_back();
        for (int j = 0; j < stream::N; ++j) all.back().push_back(stream::NextValue());
    }
    // Rewinds the generator so the run draws the same values, in the same order, as those recorded
    // in `all`.
    vcl::srand(1);

    // Three compute steps through the shared loop, each checked against the oracle.
    struct Check {
        const oracle::Matrix& all;
        int steps = 0;
        bool GoOn() const { return true; }
        void BeforeCompute() {}
        void Computed(const DMatrix& x, const DMatrix& x2, Extended det) {
            ++steps;
            if (x.RowCount > 50) {
                EXPECT_EQ(x.Row[x.RowCount - 51], nullptr) << "row below the window is dropped";
            }
            // At RowCount 52 this takes recorded rows 2 to 51, and row 1 must already be dropped.
            const oracle::Matrix window(all.begin() + x.RowCount - 50, all.begin() + x.RowCount);
            const oracle::Matrix square = oracle::Product(window, window);
            EXPECT_EQ(testsupport::WindowOf(x), window);
            EXPECT_SAME_BITS(x2.Row[0][0], square[0][0]);
            EXPECT_SAME_BITS(x2.Row[49][49], square[49][49]);
            EXPECT_SAME_BITS(det, oracle::Determinant(square));
            EXPECT_EQ(WorkPool[0].Row, nullptr);
        }
        void PassDone() {}
    } check{all};
    DMatrix x;
    DMatrix x2;
    stream::StartRun(x, x2, 52);
    EXPECT_EQ(x.RowCount, 1);
    EXPECT_EQ(x.MaxRows, 52);
    stream::RunPasses(x, x2, vcl::ThreadRandomGenerator(), check);
    // The window first fills at row 50, so 52 rows give steps at 50, 51 and 52.
    EXPECT_EQ(check.steps, 3);
    EXPECT_EQ(x.RowCount, 52);
    stream::ReleaseRun(x, x2);
    EXPECT_EQ(x.Row, nullptr);
    EXPECT_EQ(x2.Row, nullptr);
}

// The window program's run: room for the row limit.
TEST_F(StreamPass, ARunHasRoomForTheRowLimit) {
    DMatrix x;
    DMatrix x2;
    stream::StartRun(x, x2);
    // Only the capacity follows the limit: x starts with one row, while x2 has its full size at
    // once.
    EXPECT_EQ(x.MaxRows, stream::RowLimit);
    EXPECT_EQ(x.RowCount, 1);
    EXPECT_EQ(x2.Rows, stream::N);
    EXPECT_EQ(x2.Cols, stream::N);
    EXPECT_EQ(x2.RowCount, stream::N);
    stream::ReleaseRun(x, x2);
}
