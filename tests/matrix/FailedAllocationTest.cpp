// A failed allocation (std::bad_alloc) inside the product or the determinant: the half-built
// temporary is released and the pool slot left empty, whichever allocation failed.
#include <gtest/gtest.h>

#include <new>

#include "matrix/Dmatrix.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Matrices.h"

TEST(FailedAllocation, LeavesNoTemporaryInThePool) {
    const oracle::Matrix m = testsupport::RandomMatrix(4, 4, 7);
    // The temporary of either operation takes 1 table + 4 rows: fail each one in turn.
    for (int operation = 0; operation < 2; ++operation) {
        for (long n = 1; n <= 5; ++n) {
            SCOPED_TRACE(::testing::Message()
                         << (operation == 0 ? "product" : "Det") << ", new[] " << n);
            DMatrix a = testsupport::MakeMatrix(m);
            DMatrix target = testsupport::MakeMatrix(m);
            const std::ptrdiff_t before = testsupport::LiveArrays();
            testsupport::FailArrayAllocation(n);
            bool threw = false;
            try {
                if (operation == 0) target = a * a;
                else a.Det();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            testsupport::FailArrayAllocation(0);
            EXPECT_TRUE(threw);
            EXPECT_EQ(WorkPool[0].Row, nullptr);
            EXPECT_EQ(testsupport::LiveArrays(), before);
            // The library goes on: the next operation succeeds.
            target = a * a;
            EXPECT_EQ(target.Err, 0);
            EXPECT_EQ(WorkPool[0].Row, nullptr);
            target.Free();
            a.Free();
        }
    }
}
