#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/core/Random.h"

TEST(Random, FirstDrawsAfterStartUpSeeding) {
    // No srand here: the state must be the one the start-up seeding leaves.
    EXPECT_EQ(vcl::rand(), 130);
    EXPECT_EQ(vcl::rand(), 10982);
    EXPECT_EQ(vcl::rand(), 1090);
    EXPECT_EQ(vcl::rand(), 11656);
}

TEST(Random, ReseedingRestartsAndLeavesCLibraryAlone) {
    std::srand(5);
    const int c1 = std::rand();
    vcl::srand(1);
    EXPECT_EQ(vcl::rand(), 130);
    std::srand(5);
    EXPECT_EQ(std::rand(), c1);
    for (int i = 0; i < 100000; ++i) {
        const int r = vcl::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}
