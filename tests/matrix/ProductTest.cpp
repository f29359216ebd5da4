// The product through the work pool and the assignment that consumes it, checked against the
// literal oracle on all ten bytes of every element.
#include <gtest/gtest.h>

#include "matrix/Dmatrix.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"
#include "tests/support/MessageRecorder.h"

using namespace testsupport::literals;
using testsupport::MakeMatrix;
using testsupport::RandomMatrix;
using testsupport::WindowOf;

namespace {
// Each ASSERT leaves only this helper, so a calling test goes on after a mismatch. The size checks
// come first because they keep the indexing below within both matrices.
void ExpectSameMatrix(const oracle::Matrix& actual, const oracle::Matrix& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size());
        for (std::size_t j = 0; j < actual[i].size(); ++j)
            ASSERT_TRUE(testsupport::SameBits(actual[i][j], expected[i][j])) << i << "," << j;
    }
}
}  // namespace

TEST(DMatrixProduct, SquaresFullWindowThroughSlotZeroAndAssigns) {
    const oracle::Matrix m = RandomMatrix(50, 50, 1);
    DMatrix x = MakeMatrix(m);
    DMatrix x2;
    x2.Init(50, 50, 50, 50);

    // p owns no rows of its own: it shares the table held by slot 0, so it is never freed here and
    // has to be read before the assignment below empties the slot.
    const DMatrix p = x * x;
    EXPECT_EQ(p.Row, WorkPool[0].Row);
    EXPECT_NE(p.Row, nullptr);
    EXPECT_EQ(p.Rows, 50);
    EXPECT_EQ(p.Cols, 50);
    EXPECT_EQ(p.RowCount, 50);
    ExpectSameMatrix(WindowOf(p), oracle::Product(m, m));

    // The elements are copied into x2's own rows and the slot is released, so from here on only x2
    // may be read, not p.
    x2 = p;
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    EXPECT_EQ(x2.Err, 0);
    ExpectSameMatrix(WindowOf(x2), oracle::Product(m, m));
    x.Free();
    x2.Free();
}

TEST(DMatrixProduct, ReadsBothOperandsThroughTheirWindows) {
    // A slid 3-row window (table rows 4..6) times a 3 x 2 matrix.
    DMatrix a;
    a.Init(3, 4, 0, 8);
    for (int k = 0; k < 7; ++k) {
        a.AddRow(k);
        for (int j = 0; j < 4; ++j) a.Row[k][j] = 0.1_x80 * k + 0.01_x80 * j + 1;
        if (k >= 3) a.DropRow(k - 3);
    }
    a.RowCount = 7;
    const oracle::Matrix bValues = RandomMatrix(4, 2, 7);
    DMatrix b = MakeMatrix(bValues);
    DMatrix target;
    target.Init(3, 2, 3, 3);

    target = a * b;
    ExpectSameMatrix(WindowOf(target), oracle::Product(WindowOf(a), bValues));
    a.Free();
    b.Free();
    target.Free();
}

TEST(DMatrixProduct, SumsInAscendingOrder) {
    // 1 + 2^-64 rounds back to 1 (a tie, to even) twice; summed from the other end the two
    // small terms would first make 2^-63 and survive.
    const Extended tiny = 0x1p-64_x80;
    DMatrix a = MakeMatrix({{1, tiny, tiny}});
    DMatrix b = MakeMatrix({{1}, {1}, {1}});
    DMatrix p;
    p.Init(1, 1, 1, 1);
    p = a * b;
    EXPECT_SAME_BITS(p.Row[0][0], Extended(1));

    DMatrix reversed = MakeMatrix({{tiny, tiny, 1}});
    p = reversed * b;
    EXPECT_SAME_BITS(p.Row[0][0], 0x1.0000000000000002p+0_x80);
    a.Free();
    b.Free();
    reversed.Free();
    p.Free();
}

TEST(DMatrixProduct, MismatchedFactorsShowMessageAndReturnLeftOperand) {
    testsupport::MessageRecorder messages;
    DMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    DMatrix b = MakeMatrix({{1, 2, 3}, {4, 5, 6}});

    // Three columns meet two rows. The result carries a's row table, so freeing a covers both.
    const DMatrix result = a * b;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "   Число столбцов левого множителя\n\n не совпадает\n\n с числом строк правого "
              "множителя!");
    EXPECT_EQ(messages.shown[0].caption, "");
    EXPECT_EQ(messages.shown[0].flags, MB_OK);
    EXPECT_EQ(a.Err, 1);
    EXPECT_EQ(result.Err, 1);
    EXPECT_EQ(result.Row, a.Row);
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    a.Free();
    b.Free();
}

TEST(DMatrixProduct, MismatchedAssignmentCopiesNothingAndReleasesSlot) {
    testsupport::MessageRecorder messages;
    DMatrix x = MakeMatrix(RandomMatrix(50, 50, 3));
    DMatrix narrow;
    narrow.Init(50, 40, 50, 50);
    // Products of the positive random values cannot give -1, so any element written by the refused
    // assignment would show.
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 40; ++j) narrow.Row[i][j] = -1;

    // Only the column counts differ, 50 against 40. The refusal must still release the slot that
    // the product took.
    narrow = x * x;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Параметры матриц не совпадают (при присвоении)!");
    EXPECT_EQ(messages.shown[0].caption, "");
    EXPECT_EQ(narrow.Err, 1);
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 40; ++j) ASSERT_EQ(narrow.Row[i][j], -1);
    x.Free();
    narrow.Free();
}

TEST(DMatrixProduct, TargetWithErrRefusesSilentlyAndReleasesSlot) {
    testsupport::MessageRecorder messages;
    DMatrix x = MakeMatrix({{2}});
    DMatrix target = MakeMatrix({{7}});
    target.AddRow(5);  // past the table: sets Err
    ASSERT_EQ(target.Err, 1);

    // The shapes agree, so Err alone causes the refusal; a copy would have replaced 7 with 4.
    target = x * x;
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(target.Row[0][0], 7);
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    x.Free();
    target.Free();
}

TEST(DMatrixProduct, AssignmentCopiesEveryImageUnchanged) {
    // A signalling NaN's image must not be quietened on the way.
    const Extended snan = testsupport::FromParts(0x7fff, 0xa000000000000000ull);
    DMatrix source = MakeMatrix({{0}});
    // Ten bytes are the whole extended value; the rest of its storage is padding.
    std::memcpy(&source.Row[0][0], &snan, 10);
    DMatrix target = MakeMatrix({{1}});
    target = source;
    EXPECT_SAME_BITS(target.Row[0][0], snan);
    source.Free();
    target.Free();
}
