#pragma once
// The x87 unit's cycle as this process sees it: the time of one fadd in a stream of seven
// independent ones (more than fadd's latency in flight, so the issue rate, one a cycle). The
// time-stamp counter ticks at a fixed rate that need not be the core's, and performance
// counters are not always there (virtual machines); this clock is, and it follows the core's
// frequency as it changes, when it is taken between the measurements it scales.
#include <algorithm>
#include <chrono>

namespace x87clock {
// Nanoseconds per cycle: the best of `repeats` timings of 7 * 4 * loops independent fadd.
inline double NanosecondsPerCycle(int repeats = 5, long loops = 100000) {
    double best = 1e300;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        long n = loops;
        const auto start = std::chrono::steady_clock::now();
#define X87CLOCK_SEVEN                                                                         \
    "fadd %%st, %%st(1)\n\tfadd %%st, %%st(2)\n\tfadd %%st, %%st(3)\n\tfadd %%st, %%st(4)\n\t" \
    "fadd %%st, %%st(5)\n\tfadd %%st, %%st(6)\n\tfadd %%st, %%st(7)\n\t"
        asm volatile(
            "fldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n"
            "1:\n\t" X87CLOCK_SEVEN X87CLOCK_SEVEN X87CLOCK_SEVEN X87CLOCK_SEVEN
            "dec %[n]\n\t"
            "jnz 1b\n\t"
            "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\t"
            "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n"
            : [n] "+r"(n)
            :
            : "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
#undef X87CLOCK_SEVEN
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() /
                                  (static_cast<double>(loops) * 28));
    }
    return best;
}
}  // namespace x87clock
