// The determinant on its working copy, against the literal oracle and the small cases whose
// results are known exactly.
#include <gtest/gtest.h>

#include "matrix/Dmatrix.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"
#include "tests/support/MessageRecorder.h"

using namespace testsupport::literals;
using testsupport::MakeMatrix;
using testsupport::RandomMatrix;
using testsupport::WindowOf;

TEST(DMatrixDet, SmallCasesWithKnownResults) {
    struct Case {
        const char* what;
        oracle::Matrix m;
        Extended expected;
    };
    const Case cases[] = {
        {"0 x 0: the empty product", {}, 1},
        {"1 x 1 returns its element", {{-0x1.8p-3_x80}}, -0x1.8p-3_x80},
        {"zero pivot borrows row 1", {{0, 1}, {1, 1}}, -1},
        {"zero column below the pivot: 0", {{0, 1}, {0, 1}}, 0},
        {"zero column", {{1, 0, 2}, {3, 0, 4}, {5, 0, 6}}, 0},
        {"zero pivot in the middle", {{1, 2, 3}, {1, 2, 4}, {0, 5, 6}}, -5},
        {"last row all zero", {{2, 1}, {0, 0}}, 0},
        {"exact 3 x 3", {{2, 0, 0}, {0, 3, 0}, {0, 0, 0.5_x80}}, 3},
    };
    for (const Case& c : cases) {
        testsupport::MessageRecorder messages;
        DMatrix x = MakeMatrix(c.m);
        EXPECT_SAME_BITS(x.Det(), c.expected) << c.what;
        EXPECT_SAME_BITS(oracle::Determinant(c.m), c.expected) << c.what;
        EXPECT_TRUE(messages.shown.empty()) << c.what;
        EXPECT_EQ(x.Err, 0) << c.what;
        EXPECT_EQ(WorkPool[0].Row, nullptr) << c.what;
        if (x.Row != nullptr) x.Free();
    }
}

TEST(DMatrixDet, MatchesOracleOnSlidWindowAndLeavesRowsUnchanged) {
    // A 50-row window that has slid 30 rows down a 200-entry table.
    const oracle::Matrix values = RandomMatrix(80, 50, 11);
    DMatrix x;
    x.Init(50, 50, 0, 200);
    for (int k = 0; k < 80; ++k) {
        x.AddRow(k);
        // Row k is added before row k - 50 goes, so 51 rows exist for a moment; the last pass
        // drops row 29 and leaves rows 30 to 79.
        if (k >= 50) x.DropRow(k - 50);
        for (int j = 0; j < 50; ++j)
            x.Row[k][j] = values[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    }
    // RowCount is the window's end in the table, not the number of rows held: 80 - 50 = 30 is its
    // first row.
    x.RowCount = 80;
    // Copied before Det runs, so the oracle's input and the later comparison can't pick up a
    // change Det made.
    const oracle::Matrix window = WindowOf(x);

    EXPECT_SAME_BITS(x.Det(), oracle::Determinant(window));
    const oracle::Matrix after = WindowOf(x);
    for (std::size_t i = 0; i < 50; ++i)
        for (std::size_t j = 0; j < 50; ++j)
            ASSERT_TRUE(testsupport::SameBits(after[i][j], window[i][j]));
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    x.Free();
}

TEST(DMatrixDet, NotSquareShowsMessageAndReturnsZero) {
    testsupport::MessageRecorder messages;
    DMatrix x;
    x.Init(50, 40, 50, 50);
    EXPECT_SAME_BITS(x.Det(), Extended(0));
    // Stops the test here when nothing was recorded, since messages.shown[0] is read next.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Матрица - не квадратная!");
    EXPECT_EQ(messages.shown[0].caption, "");
    EXPECT_EQ(messages.shown[0].flags, MB_OK);
    EXPECT_EQ(x.Err, 1);
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    x.Free();
}
