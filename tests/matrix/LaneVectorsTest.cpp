// The operations the portable kernels' lane code is built of, against their scalar meaning,
// lane by lane: each lane with values and counts of its own, every case in every lane. The
// kernels' tables check the lanes' arithmetic as a whole where the x87 unit is there to
// compare with; these check what each processor's instructions give at the edges (counts
// past a lane's width, the top bit, products of all ones) on every processor with lanes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "matrix/PortableKernels.h"
#include "tests/matrix/LaneVectorsProbe.h"

namespace {
namespace probe = dmatrix::portable::lanes::probe;
using Word = std::uint64_t;

constexpr Word kAllOnes = ~Word{0};
constexpr Word kTop = Word{1} << 63;

const Word kValues[] = {0,
                        1,
                        kAllOnes,
                        kTop,
                        kTop | 1,
                        0xFFFFFFFFu,
                        Word{0xFFFFFFFFu} << 32,
                        0x8000000080000000u,
                        0x0123456789ABCDEFu,
                        0xFEDCBA9876543210u};
// Counts below, at and past a lane's width, including what a negative difference wraps to.
const Word kCounts[] = {0,
                        1,
                        2,
                        31,
                        32,
                        33,
                        61,
                        62,
                        63,
                        64,
                        65,
                        127,
                        128,
                        255,
                        256,
                        257,
                        Word{1} << 32,
                        kTop,
                        kAllOnes,
                        kAllOnes - 63,
                        kAllOnes - 64};

class LaneVectors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dmatrix::portable::Runs(dmatrix::portable::Code::kLanes))
            GTEST_SKIP() << "this processor has no lanes for the kernels";
    }
    const std::size_t lanes = probe::LanesPerVector();

    // Every window of `lanes` cases of `cases`, starting at each case: each case in every lane,
    // beside others.
    template <typename Cases, typename F>
    void ForEachVector(const Cases& cases, F f) const {
        const std::size_t n = std::size(cases);
        std::vector<Word> v(lanes);
        for (std::size_t start = 0; start < n; ++start) {
            for (std::size_t l = 0; l < lanes; ++l) v[l] = cases[(start + l) % n];
            f(v);
        }
    }
};

TEST_F(LaneVectors, ShiftsByEachLanesOwnCountGiveZeroFromTheWidthOn) {
    for (const Word value : kValues) {
        ForEachVector(kCounts, [&](const std::vector<Word>& count) {
            const std::vector<Word> v(lanes, value);
            std::vector<Word> left(lanes), right(lanes), leftUpTo64(lanes), rightUpTo64(lanes);
            probe::ShiftLeft(v.data(), count.data(), left.data());
            probe::ShiftRight(v.data(), count.data(), right.data());
            // The same where the count is at most 64, whatever the other lanes' counts.
            probe::ShiftLeftUpTo64(v.data(), count.data(), leftUpTo64.data());
            probe::ShiftRightUpTo64(v.data(), count.data(), rightUpTo64.data());
            for (std::size_t l = 0; l < lanes; ++l) {
                const Word c = count[l];
                EXPECT_EQ(left[l], c < 64 ? value << c : 0) << value << " << " << c;
                EXPECT_EQ(right[l], c < 64 ? value >> c : 0) << value << " >> " << c;
                if (c <= 64) {
                    EXPECT_EQ(leftUpTo64[l], left[l]) << value << " << " << c << ", up to 64";
                    EXPECT_EQ(rightUpTo64[l], right[l]) << value << " >> " << c << ", up to 64";
                }
            }
        });
    }
}

TEST_F(LaneVectors, ProductsOfTheHalvesAreExact) {
    for (const Word a : kValues) {
        ForEachVector(kValues, [&](const std::vector<Word>& b) {
            std::vector<Word> out(4 * lanes);
            probe::Products(a, b.data(), out.data());
            const Word aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
            for (std::size_t l = 0; l < lanes; ++l) {
                const Word bLow = b[l] & 0xFFFFFFFFu, bHigh = b[l] >> 32;
                EXPECT_EQ(out[l], aLow * bLow) << a << " x " << b[l];
                EXPECT_EQ(out[lanes + l], aLow * bHigh) << a << " x " << b[l];
                EXPECT_EQ(out[2 * lanes + l], aHigh * bLow) << a << " x " << b[l];
                EXPECT_EQ(out[3 * lanes + l], aHigh * bHigh) << a << " x " << b[l];
            }
        });
    }
}

TEST_F(LaneVectors, ComparisonsSelectionsAndTheTestOfAllLanes) {
    for (const Word a : kValues) {
        ForEachVector(kValues, [&](const std::vector<Word>& b) {
            const std::vector<Word> av(lanes, a);
            std::vector<Word> greater(lanes), equal(lanes), chosen(lanes);
            probe::SignedGreater(av.data(), b.data(), greater.data());
            probe::Equal(av.data(), b.data(), equal.data());
            probe::Select(greater.data(), av.data(), b.data(), chosen.data());
            for (std::size_t l = 0; l < lanes; ++l) {
                const bool isGreater =
                    static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b[l]);
                EXPECT_EQ(greater[l], isGreater ? kAllOnes : 0) << a << " > " << b[l];
                EXPECT_EQ(equal[l], a == b[l] ? kAllOnes : 0) << a << " == " << b[l];
                EXPECT_EQ(chosen[l], isGreater ? a : b[l]);
            }
        });
    }
    std::vector<Word> mask(lanes, 0);
    EXPECT_FALSE(probe::Any(mask.data()));
    for (std::size_t l = 0; l < lanes; ++l) {
        for (const Word bit : {Word{1}, Word{1} << 31, Word{1} << 32, kTop, kAllOnes}) {
            mask.assign(lanes, 0);
            mask[l] = bit;
            EXPECT_TRUE(probe::Any(mask.data())) << "lane " << l << ", " << bit;
        }
    }
}
}  // namespace
