// The shared pass steps: the row source, the sliding window and the compute step, against the
// literal oracle on the same stream.
#include <gtest/gtest.h>

#include "stream/Run.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"
#include "vcl/core/Random.h"

namespace {
class StreamPass : public ::testing::Test {
protected:
    void SetUp() override { vcl::srand(1); }
};
}  // namespace

TEST_F(StreamPass, UnitIsNearestToOneOver32767) {
    EXPECT_SAME_BITS(stream::kUnit, 0x8.001000200040008p-18L);
}

TEST_F(StreamPass, FirstValueOfTheStream) {
    const long double v = stream::NextValue();
    EXPECT_SAME_BITS(v, 131.0L * stream::kUnit);
    EXPECT_NEAR(static_cast<double>(v), 0.00399792474135563, 1e-17);
}

TEST_F(StreamPass, WindowSlidesAndComputesLikeTheOracle) {
    DMatrix x;
    DMatrix x2;
    stream::StartRun(x, x2);
    EXPECT_EQ(x.RowCount, 1);
    EXPECT_EQ(x.MaxRows, stream::RowLimit);

    vcl::srand(1);
    oracle::Matrix all;
    for (int k = 0; k < 52; ++k) {
        all.emplace_back();
        for (int j = 0; j < stream::N; ++j) all.back().push_back(stream::NextValue());
    }
    vcl::srand(1);

    int steps = 0;
    for (; x.RowCount <= 52; ++x.RowCount) {
        stream::AddStreamRow(x, vcl::ThreadRandomGenerator());
        if (x.RowCount > 50) {
            EXPECT_EQ(x.Row[x.RowCount - 51], nullptr) << "row below the window is dropped";
        }
        if (!stream::WindowFull(x)) continue;
        ++steps;
        const long double det = stream::ComputeStep(x, x2);
        const oracle::Matrix window(all.begin() + x.RowCount - 50, all.begin() + x.RowCount);
        const oracle::Matrix square = oracle::Product(window, window);
        EXPECT_EQ(testsupport::WindowOf(x), window);
        EXPECT_SAME_BITS(x2.Row[0][0], square[0][0]);
        EXPECT_SAME_BITS(x2.Row[49][49], square[49][49]);
        EXPECT_SAME_BITS(det, oracle::Determinant(square));
        EXPECT_EQ(WorkPool[0].Row, nullptr);
    }
    EXPECT_EQ(steps, 3);
    --x.RowCount;
    stream::ReleaseRun(x, x2);
}
