// The record's storage: the window rule over a sliding table, what Free releases, and the
// sticky error flag. Live array allocations are counted by the replaced new[].
#include <gtest/gtest.h>

#include "matrix/Dmatrix.h"
#include "tests/support/AllocationCounter.h"

using testsupport::LiveArrays;

namespace {
// Streams rows 0..count-1 into a window of `rows` rows, dropping each row that falls below it;
// element (k, j) of table row k is k * 100 + j.
DMatrix Streamed(std::int32_t rows, std::int32_t count, std::int32_t maxRows) {
    DMatrix x;
    // The third argument, 0, allocates no leading rows, so every row comes from AddRow in the loop
    // below.
    x.Init(rows, 3, 0, maxRows);
    for (std::int32_t k = 0; k < count; ++k) {
        x.AddRow(k);
        // Table row k - rows has just left the window. With rows = 4, k = 4 adds row 4 and drops
        // row 0, and after 11 rows only 7 to 10 are left.
        if (k >= rows) x.DropRow(k - rows);
        for (int j = 0; j < 3; ++j) x.Row[k][j] = k * 100 + j;
    }
    x.RowCount = count;
    // The record comes back with its arrays still allocated, so the caller has to Free it.
    return x;
}
}  // namespace

TEST(DMatrixStorage, FreshRecordAndPoolAreEmpty) {
    DMatrix x;
    EXPECT_EQ(x.Row, nullptr);
    // The OR of the fields is 0 only when each of them is 0.
    EXPECT_EQ(x.MaxRows | x.RowCount | x.Rows | x.Cols | x.Slot, 0);
    EXPECT_EQ(x.Err, 0);
    for (const DMatrix& slot : WorkPool) {
        EXPECT_EQ(slot.Row, nullptr);
        EXPECT_EQ(slot.MaxRows | slot.RowCount | slot.Rows | slot.Cols | slot.Slot, 0);
    }
}

TEST(DMatrixStorage, InitAllocatesTableAndLeadingRows) {
    const auto before = LiveArrays();
    DMatrix streamed;
    streamed.Init(50, 50, 0, 10000);
    EXPECT_EQ(LiveArrays() - before, 1);
    for (int k = 0; k < 10000; ++k) ASSERT_EQ(streamed.Row[k], nullptr) << k;

    DMatrix full;
    full.Init(50, 50, 50, 50);
    // One table from the streamed record, then one table and 50 rows from the full one.
    EXPECT_EQ(LiveArrays() - before, 1 + 51);
    for (int k = 0; k < 50; ++k) EXPECT_NE(full.Row[k], nullptr) << k;
    EXPECT_EQ(full.Rows, 50);
    EXPECT_EQ(full.Cols, 50);
    EXPECT_EQ(full.RowCount, 50);
    EXPECT_EQ(full.MaxRows, 50);

    full.Free();
    streamed.Free();
    EXPECT_EQ(LiveArrays(), before);
    EXPECT_EQ(full.Row, nullptr);
}

TEST(DMatrixStorage, WindowRuleOnSlidWindowThroughCopy) {
    const auto before = LiveArrays();
    DMatrix x = Streamed(4, 11, 20);
    EXPECT_EQ(LiveArrays() - before, 1 + 4);  // the table and the window's rows only
    for (int k = 0; k < 7; ++k) EXPECT_EQ(x.Row[k], nullptr) << k;

    const DMatrix copy = x;  // shares table and rows
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(copy.At(i, j), (7 + i) * 100 + j);
    // Table row 10 is window row 3, since 11 - 4 + 3 = 10. The copy sees the write only because it
    // holds the same row pointers.
    x.Row[10][2] = -5;
    EXPECT_EQ(copy.At(3, 2), -5);

    // One Free releases the arrays for both records. The copy's pointers dangle from here on, so
    // it must be neither read nor freed.
    x.Free();
    EXPECT_EQ(LiveArrays(), before);
}

TEST(DMatrixStorage, FreeReleasesWindowRowsAndTable) {
    struct Case {
        const char* what;
        std::int32_t rows, count;
    };
    // With 137 rows the window is 87 to 136. With fewer than 50, count - rows is negative (1 - 50
    // = -49), so Free cannot take that as its first row.
    const Case cases[] = {
        {"slid past its first rows", 50, 137},
        {"exactly full", 50, 50},
        {"not yet full (a run stopped early)", 50, 1},
        {"not yet full, several rows", 50, 17},
        {"no row at all", 50, 0},
    };
    for (const Case& c : cases) {
        const auto before = LiveArrays();
        DMatrix x = Streamed(c.rows, c.count, 10000);
        x.Free();
        EXPECT_EQ(LiveArrays(), before) << c.what;
        EXPECT_EQ(x.Row, nullptr) << c.what;
    }
}

TEST(DMatrixStorage, RefusedIndicesSetErrAndTouchNothing) {
    struct Case {
        const char* what;
        void (*call)(DMatrix&);
    };
    const Case cases[] = {
        {"AddRow(MaxRows)", [](DMatrix& x) { x.AddRow(x.MaxRows); }},
        {"AddRow(-1)", [](DMatrix& x) { x.AddRow(-1); }},
        {"DropRow(MaxRows)", [](DMatrix& x) { x.DropRow(x.MaxRows); }},
        {"DropRow(-1)", [](DMatrix& x) { x.DropRow(-1); }},
        {"DropRow on an empty entry", [](DMatrix& x) { x.DropRow(3); }},
        {"DropRow twice",
         [](DMatrix& x) {
             x.DropRow(0);
             x.DropRow(0);
         }},
    };
    for (const Case& c : cases) {
        DMatrix x;
        // Rows 0 and 1 are allocated, entries 2 to 4 are null, and 5 is the first index past the
        // table.
        x.Init(2, 2, 2, 5);
        Extended* row1 = x.Row[1];
        const auto before = LiveArrays();
        c.call(x);
        EXPECT_EQ(x.Err, 1) << c.what;
        // Not an equality, because the first DropRow(0) of the last case is valid and releases a
        // row.
        EXPECT_LE(LiveArrays(), before) << c.what;
        EXPECT_EQ(x.Row[1], row1) << c.what;
        EXPECT_EQ(x.Row[4], nullptr) << c.what;
        x.Free();
    }
}

TEST(DMatrixStorage, ErrStaysSetUntilInit) {
    DMatrix x;
    x.Init(1, 1, 0, 2);
    // Index 2 equals MaxRows and is refused; the calls on row 0 that follow are valid, yet must
    // not clear the flag.
    x.AddRow(2);
    ASSERT_EQ(x.Err, 1);
    x.AddRow(0);
    x.DropRow(0);
    EXPECT_EQ(x.Err, 1);
    x.Free();
    x.Init(1, 1, 0, 2);
    EXPECT_EQ(x.Err, 0);
    x.Free();
}
