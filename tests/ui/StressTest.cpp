// The main window under stress, on every window system: hundreds of start/stop click pairs
// at random moments of runs (fixed seed), and failed allocations in the middle of a run. After
// each run the state is that of a stopped window and no row is left allocated (counted at the
// array allocations). No value is compared here, only state, so the suite also runs under
// valgrind (which computes the x87 values at double precision): STREAMDET_STRESS_PAIRS sets
// the number of pairs there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "stream/StreamPass.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WindowFixture.h"
#include "ui/Unit1.h"
#include "vcl/core/Random.h"

using testsupport::AtDispatch;
using testsupport::PostClick;

namespace {
int PairsToRun() {
    const char* text = std::getenv("STREAMDET_STRESS_PAIRS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 300;
}

class WindowStress : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        base = testsupport::LiveArrays();
    }

    // Dispatches until no run is on the stack (a click still queued may start one more).
    void Drain() {
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
    }

    // The state a run leaves behind, and no array of it still allocated.
    ::testing::AssertionResult Stopped() const {
        ::testing::AssertionResult stopped = WindowFixture::Stopped();
        if (testsupport::LiveArrays() == base) return stopped;
        return (stopped ? ::testing::AssertionFailure() : stopped)
               << " " << testsupport::LiveArrays() - base << " arrays alive;";
    }

    std::ptrdiff_t base = 0;
};
}  // namespace

// Each pair is one of: a double click (both clicks queued before the first is dispatched), a
// triple click, a stop in the first passes (before the window is full), a stop in the
// computing passes, a stop at a tick of a fast timer (the click comes from inside the
// readout's dispatch), and a run whose row limit is brought near (a seam on X.MaxRows, so that
// the end by the limit and a stop click meet without streaming 10000 rows each time).
TEST_F(WindowStress, ClickPairsAtRandomMoments) {
    std::mt19937 random(20240607);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const int pairs = PairsToRun();
    int survived = 0;
    const TNotifyEvent readout = form->Timer1->OnTimer;
    for (int pair = 0; pair < pairs; ++pair) {
        const int kind = uniform(0, 5);
        int expectedRows = 0;
        int stopTick = 0, ticks = 0, rowsAtStopTick = 0;
        form->Timer1->Interval = kind == 4 ? 1u : 500u;
        form->Timer1->OnTimer = [&](TObject* sender) {
            readout(sender);
            if (stopTick != 0 && ++ticks == stopTick) {
                rowsAtStopTick = form->X.RowCount;
                PostClick(form->Button1);
            }
        };
        switch (kind) {
            case 0:  // double click
                PostClick(form->Button1);
                PostClick(form->Button1);
                expectedRows = 1;
                break;
            case 1:  // triple click: the third comes while the stop is pending and is dropped
                for (int i = 0; i < 3; ++i) PostClick(form->Button1);
                expectedRows = 1;
                break;
            case 2:    // inside the first 49 passes
            case 3: {  // in the computing passes
                const int pass = kind == 2 ? uniform(1, 49) : uniform(50, 150);
                PostClick(form->Button1);
                AtDispatch(pass, [&] { PostClick(form->Button1); });
                expectedRows = pass + 1;  // the click posted in pass n arrives in pass n + 1
                break;
            }
            case 4:  // at a tick of the readout
                stopTick = uniform(1, 20);
                PostClick(form->Button1);
                break;
            case 5: {  // near the row limit: the limit alone, or a stop in one of the last passes
                const int limit = uniform(55, 200);
                const int stopAt = limit - uniform(0, 4);
                PostClick(form->Button1);
                AtDispatch(1, [&, limit] { form->X.MaxRows = limit; });
                if (stopAt < limit) AtDispatch(stopAt, [&] { PostClick(form->Button1); });
                expectedRows = stopAt < limit ? stopAt + 1 : limit;
                break;
            }
        }
        Drain();
        if (kind == 4) expectedRows = rowsAtStopTick + 1;
        const ::testing::AssertionResult stopped = Stopped();
        EXPECT_TRUE(stopped) << "pair " << pair << ", kind " << kind;
        EXPECT_EQ(form->X.RowCount, expectedRows) << "pair " << pair << ", kind " << kind;
        if (kind == 4) {
            EXPECT_GT(rowsAtStopTick, 0) << "pair " << pair << ": no tick came";
        }
        if (!stopped || form->X.RowCount != expectedRows) break;
        ++survived;
    }
    form->Timer1->OnTimer = readout;
    EXPECT_EQ(survived, pairs);
    std::printf("click pairs survived: %d of %d\n", survived, pairs);
    RecordProperty("click_pairs_survived", survived);
}

// A failed allocation in the middle of a run (the n-th new[] after a given pass throws
// std::bad_alloc): the run's end steps still run, the layer says once that memory ran out, the
// loop goes on, and the next click starts a clean run.
TEST_F(WindowStress, FailedAllocationEndsTheRunCleanly) {
    struct Case {
        const char* where;
        int afterPass;  // 0: armed before the starting click
        long n;         // the n-th new[] from then on fails
    };
    // From the click: X's table, X2's table, X2's 50 rows, then one row per pass. In a
    // computing pass: the row, the product's temporary (table, 50 rows), the determinant's.
    const Case cases[] = {
        {"X's table", 0, 1},
        {"X2's table", 0, 2},
        {"a row of X2", 0, 30},
        {"the first row of X", 0, 53},
        {"a row while the window fills", 10, 1},
        {"a row once the window slides (one still to drop)", 70, 1},
        {"the product's table", 70, 2},
        {"a row of the product", 70, 40},
        {"the determinant's table", 70, 53},
        {"a row of the determinant's copy", 70, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        testsupport::MessageRecorder messages;
        if (c.afterPass == 0) testsupport::FailArrayAllocation(c.n);
        PostClick(form->Button1);
        if (c.afterPass > 0)
            AtDispatch(c.afterPass, [&] { testsupport::FailArrayAllocation(c.n); });
        Drain();
        testsupport::FailArrayAllocation(0);
        EXPECT_TRUE(Stopped());
        ASSERT_EQ(messages.shown.size(), 1u);
        // A sentence in the window's language, not "std::bad_alloc".
        EXPECT_EQ(messages.shown[0].text, vcl::kOutOfMemoryMessage);

        // The next click starts a clean run, which holds what a run holds.
        std::ptrdiff_t held = 0;
        PostClick(form->Button1);
        AtDispatch(60, [&] {
            held = testsupport::LiveArrays() - base;
            PostClick(form->Button1);
        });
        Drain();
        EXPECT_EQ(form->X.RowCount, 61);
        EXPECT_EQ(held, (1 + stream::N) + (1 + stream::N));  // X's table and window, X2
        EXPECT_TRUE(Stopped());
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

// The real row limit: a stop click dispatched in the last pass (posted in pass 9999) meets
// the end by the limit. Long (a run of 10000 rows): not part of the valgrind runs.
TEST_F(WindowStress, StopClickInTheLastPassOfAFullRun) {
    PostClick(form->Button1);
    AtDispatch(9999, [&] { PostClick(form->Button1); });
    Drain();
    EXPECT_EQ(form->X.RowCount, 10000);
    EXPECT_TRUE(Stopped());
}
