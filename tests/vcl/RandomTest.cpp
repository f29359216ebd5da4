#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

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

// A jump of n draws lands where n draws one by one do, from the start-up state and from a
// state in the middle of the sequence.
TEST(Random, JumpEqualsSteppingForATableOfDistances) {
    const std::uint64_t distances[] = {0, 1, 49, 50, 1u << 20, 50ull * 99999};
    for (const std::uint32_t seed : {1u, 0xDEADBEEFu}) {
        for (const std::uint64_t n : distances) {
            vcl::RandomGenerator stepped(seed);
            vcl::RandomGenerator jumped(seed);
            for (std::uint64_t i = 0; i < n; ++i) stepped.Draw();
            jumped.Jump(n);
            EXPECT_EQ(jumped.State(), stepped.State()) << "seed " << seed << ", " << n << " draws";
            EXPECT_EQ(jumped.Draw(), stepped.Draw());
        }
    }
}

// The sequence repeats after exactly 2^32 draws: a jump once round the period and on lands where
// the short jump does, and half the period comes back nowhere near the start.
TEST(Random, JumpsBeyondThePeriodComeRoundToTheShortJump) {
    constexpr std::uint64_t kPeriod = std::uint64_t{1} << 32;
    for (const std::uint32_t seed : {1u, 0xDEADBEEFu}) {
        for (const std::uint64_t n : {0ull, 3ull, 50ull * 99999}) {
            vcl::RandomGenerator around(seed);
            vcl::RandomGenerator twiceAround(seed);
            vcl::RandomGenerator shortJump(seed);
            around.Jump(kPeriod + n);
            twiceAround.Jump(2 * kPeriod + n);
            shortJump.Jump(n);
            EXPECT_EQ(around.State(), shortJump.State()) << "seed " << seed << ", 2^32 + " << n;
            EXPECT_EQ(twiceAround.State(), shortJump.State())
                << "seed " << seed << ", 2^33 + " << n;
        }
        vcl::RandomGenerator half(seed);
        half.Jump(kPeriod / 2);
        EXPECT_NE(half.State(), vcl::RandomGenerator(seed).State()) << "seed " << seed;
    }
}

// rand and srand are the calling thread's generator: a new thread starts as the program does.
TEST(Random, EveryThreadStartsAsTheProgramDoes) {
    vcl::srand(7);
    int first = 0;
    std::thread([&first] { first = vcl::rand(); }).join();
    EXPECT_EQ(first, 130);
    vcl::RandomGenerator seven(7);
    EXPECT_EQ(vcl::rand(), seven.Draw());
}
