// The x87 control word on threads: a thread may start at double precision (53 bits) or
// another rounding, as every thread a Windows x64 process does not start through its C
// runtime, and every thread under Wine; RestoreExtendedPrecision makes its arithmetic the
// main thread's again.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "tests/support/Bits.h"
#include "tests/support/LoweredPrecision.h"
#include "vcl/core/Precision.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// 1/3 rounded to nearest with a 64-bit significand: ...aaab. At 53 bits, or rounded toward
// zero, the quotient's bits differ.
const long double kThird = testsupport::FromParts(0x3FFD, 0xAAAAAAAAAAAAAAABull);

struct Observed {
    bool extendedAtStart = false;
    bool restoreFoundItSo = false;
    bool extendedAfter = false;
    long double third = 0;
};

Observed RestoreAndDivide() {
    Observed o;
    o.extendedAtStart = vcl::ExtendedPrecision();
    o.restoreFoundItSo = vcl::RestoreExtendedPrecision();
    o.extendedAfter = vcl::ExtendedPrecision();
    volatile long double three = 3;  // divided at run time, not by the compiler
    o.third = 1.0L / three;
    return o;
}

// Precision control 10 (53 bits) and rounding control 11 (toward zero).
void LeaveDoublePrecisionTowardZero() { testsupport::LowerPrecision(); }

TEST(Precision, TheMainThreadComputesAtExtendedPrecision) {
    const Observed o = RestoreAndDivide();
    EXPECT_TRUE(o.extendedAtStart);
    EXPECT_TRUE(o.restoreFoundItSo);
    EXPECT_SAME_BITS(o.third, kThird);
}

TEST(Precision, AThreadLeftAtDoublePrecisionIsRestored) {
    Observed o;
    std::thread([&o] {
        LeaveDoublePrecisionTowardZero();
        o = RestoreAndDivide();
    }).join();
    EXPECT_FALSE(o.extendedAtStart);
    EXPECT_FALSE(o.restoreFoundItSo);
    EXPECT_TRUE(o.extendedAfter);
    EXPECT_SAME_BITS(o.third, kThird);
}

#ifdef _WIN32
// A thread the system starts (CreateThread, a thread pool, a window system's own) skips the
// C runtime's start-up, which is what sets extended precision on the others.
TEST(Precision, AThreadTheSystemStartedIsRestored) {
    Observed o;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID observed) -> DWORD {
            *static_cast<Observed*>(observed) = RestoreAndDivide();
            return 0;
        },
        &o, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    RecordProperty("extended_at_start", o.extendedAtStart ? "yes" : "no");
    EXPECT_TRUE(o.extendedAfter);
    EXPECT_SAME_BITS(o.third, kThird);
}
#endif
}  // namespace
