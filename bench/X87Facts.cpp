// Small experiments on the x87 unit behind the kernels' shape (matrix/Kernels.cpp): what an
// operation, a ten-byte load or store and a split rebuild cost, alone and side by side.
// Each body is timed in a loop; costs are given in cycles, taken as the time of one fadd in a
// stream of independent ones (seven accumulators: more than fadd's latency in flight). The
// first rows show fmul and fadd sharing that one issue slot.
//   build/bench/x87_facts
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {
alignas(64) long double tenBytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
alignas(64) double doubles[8] = {1, 0, 1, 0, 1, 0, 1, 0};
alignas(64) long double sink[8];

// An arithmetic operation on a fresh copy, so that no two of them form a chain (the copy and
// the pop are not free: see "4 copied fmul" for what four of these cost alone).
#define MUL "fld %%st(0)\n\tfmul %%st(0), %%st\n\tfstp %%st(0)\n\t"
#define ADD "fld %%st(0)\n\tfadd %%st(0), %%st\n\tfstp %%st(0)\n\t"
#define MUL4 MUL MUL MUL MUL
#define ADD4 ADD ADD ADD ADD

// Nanoseconds per run of BODY, best of several timings; the stack holds 1.0 in st0..st3.
#define EXPERIMENT(name, BODY)                                                                     \
    double name() {                                                                                \
        double best = 1e300;                                                                       \
        for (int repeat = 0; repeat < 7; ++repeat) {                                               \
            long n = 200000;                                                                       \
            const auto start = std::chrono::steady_clock::now();                                   \
            asm volatile(                                                                          \
                "fld1\n\tfld1\n\tfld1\n\tfld1\n"                                                   \
                "1:\n\t" BODY BODY BODY BODY                                                       \
                "dec %[n]\n\t"                                                                     \
                "jnz 1b\n\t"                                                                       \
                "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n"                   \
                : [n] "+r"(n)                                                                      \
                : [t] "r"(tenBytes), [d] "r"(doubles), [s] "r"(sink)                               \
                : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",      \
                  "st(7)");                                                                        \
            const auto stop = std::chrono::steady_clock::now();                                    \
            best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() / \
                                      (200000.0 * 4));                                             \
        }                                                                                          \
        return best;                                                                               \
    }

// Seven independent fadd (or fmul, or both) into st(1)..st(7): the issue rate of arithmetic.
#define SEVEN(OP1, OP2)                                                            \
    OP1 " %%st, %%st(1)\n\t" OP2 " %%st, %%st(2)\n\t" OP1 " %%st, %%st(3)\n\t" OP2 \
        " %%st, %%st(4)\n\t" OP1 " %%st, %%st(5)\n\t" OP2 " %%st, %%st(6)\n\t" OP1 \
        " %%st, %%st(7)\n\t"
#define ARITHMETIC_RATE(name, BODY)                                                                \
    double name() {                                                                                \
        double best = 1e300;                                                                       \
        for (int repeat = 0; repeat < 7; ++repeat) {                                               \
            long n = 200000;                                                                       \
            const auto start = std::chrono::steady_clock::now();                                   \
            asm volatile(                                                                          \
                "fldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n"                   \
                "1:\n\t" BODY BODY BODY BODY                                                       \
                "dec %[n]\n\t"                                                                     \
                "jnz 1b\n\t"                                                                       \
                "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\t"                 \
                "fstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfstp %%st(0)\n"                   \
                : [n] "+r"(n)                                                                      \
                :                                                                                  \
                : "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");      \
            const auto stop = std::chrono::steady_clock::now();                                    \
            best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() / \
                                      (200000.0 * 4));                                             \
        }                                                                                          \
        return best;                                                                               \
    }
ARITHMETIC_RATE(SevenAdd, SEVEN("fadd", "fadd"))
ARITHMETIC_RATE(SevenMul, SEVEN("fmul", "fmul"))
ARITHMETIC_RATE(SevenMixed, SEVEN("fmul", "fadd"))
EXPERIMENT(FourMul, MUL4)
EXPERIMENT(EightCopies,
           "fld %%st(1)\n\tfstp %%st(0)\n\tfld %%st(2)\n\tfstp %%st(0)\n\t"
           "fld %%st(3)\n\tfstp %%st(0)\n\tfld %%st(1)\n\tfstp %%st(0)\n\t"
           "fld %%st(2)\n\tfstp %%st(0)\n\tfld %%st(3)\n\tfstp %%st(0)\n\t"
           "fld %%st(1)\n\tfstp %%st(0)\n\tfld %%st(2)\n\tfstp %%st(0)\n\t")
EXPERIMENT(OneTenByteLoad, "fldt (%[t])\n\tfstp %%st(0)\n\t")
EXPERIMENT(TenByteLoadBesideTwo, "fldt (%[t])\n\tfstp %%st(0)\n\t" MUL MUL)
EXPERIMENT(TenByteLoadBesideFour, "fldt (%[t])\n\tfstp %%st(0)\n\t" MUL4)
EXPERIMENT(TenByteLoadBesideSix, "fldt (%[t])\n\tfstp %%st(0)\n\t" MUL4 MUL MUL)
EXPERIMENT(OneTenByteStore, "fld %%st(0)\n\tfstpt (%[s])\n\t")
EXPERIMENT(TenByteStoreBesideFour, "fld %%st(0)\n\tfstpt (%[s])\n\t" MUL4)
EXPERIMENT(OneDoubleLoad, "fldl (%[d])\n\tfstp %%st(0)\n\t")
EXPERIMENT(SplitRebuild, "fldl (%[d])\n\tfaddl 8(%[d])\n\tfstp %%st(0)\n\t")
EXPERIMENT(SplitRebuildBesideFour, "fldl (%[d])\n\tfaddl 8(%[d])\n\tfstp %%st(0)\n\t" MUL4)
// One step of the kernels' 2 x 2 block: four products, four sums, its operands x0, x1, y0, y1
// each brought in whole (fldt) or rebuilt from a split pair; the kernels take two and two.
#define WHOLE "fldt (%[t])\n\t"
#define REBUILT "fldl (%[d])\n\tfaddl 8(%[d])\n\t"
#define STEP(X0, X1, Y0, Y1)                                           \
    X0 X1 Y0                                                           \
        "fld %%st(2)\n\tfmul %%st(1), %%st\n\tfaddp %%st, %%st(4)\n\t" \
        "fmul %%st(1), %%st\n\tfaddp %%st, %%st(5)\n\t" Y1             \
        "fmul %%st, %%st(2)\n\tfmulp %%st, %%st(1)\n\t"                \
        "faddp %%st, %%st(5)\n\tfaddp %%st, %%st(2)\n\t"
EXPERIMENT(StepAllRebuilt, STEP(REBUILT, REBUILT, REBUILT, REBUILT))
EXPERIMENT(StepOneWhole, STEP(WHOLE, REBUILT, REBUILT, REBUILT))
EXPERIMENT(StepTwoWhole, STEP(WHOLE, WHOLE, REBUILT, REBUILT))
EXPERIMENT(StepThreeWhole, STEP(WHOLE, WHOLE, WHOLE, REBUILT))
EXPERIMENT(StepAllWhole, STEP(WHOLE, WHOLE, WHOLE, WHOLE))
// Five steps that bring in 12 operands whole and 8 rebuilt: 48 arithmetic slots and 48 cycles
// of ten-byte loads, 9.6 cycles a step if the two overlapped perfectly.
EXPERIMENT(FiveStepsTwelveWhole,
           STEP(WHOLE, WHOLE, WHOLE, REBUILT) STEP(WHOLE, WHOLE, REBUILT, REBUILT)
               STEP(WHOLE, WHOLE, WHOLE, REBUILT) STEP(WHOLE, WHOLE, REBUILT, REBUILT)
                   STEP(WHOLE, WHOLE, REBUILT, REBUILT))
}  // namespace

int main() {
    const double cycle = SevenAdd() / 7;
    std::printf("one cycle (independent fadd): %.3f ns\n", cycle);
    const struct {
        const char* what;
        double (*run)();
        double ops;  // arithmetic operations in the body
    } rows[] = {
        {"7 independent fmul", SevenMul, 7},
        {"4 independent fmul + 3 fadd", SevenMixed, 7},
        {"4 copied fmul (fld st0; fmul; fstp st0)", FourMul, 4},
        {"8 register copies (fld st(i); fstp st0)", EightCopies, 0},
        {"fldt alone", OneTenByteLoad, 0},
        {"fldt beside 2 copied fmul", TenByteLoadBesideTwo, 2},
        {"fldt beside 4 copied fmul", TenByteLoadBesideFour, 4},
        {"fldt beside 6 copied fmul", TenByteLoadBesideSix, 6},
        {"fstpt alone", OneTenByteStore, 0},
        {"fstpt beside 4 copied fmul", TenByteStoreBesideFour, 4},
        {"fldl alone", OneDoubleLoad, 0},
        {"split rebuild (fldl; faddl)", SplitRebuild, 1},
        {"split rebuild beside 4 copied fmul", SplitRebuildBesideFour, 5},
        {"2x2 step, 0 operands whole, 4 rebuilt", StepAllRebuilt, 12},
        {"2x2 step, 1 whole, 3 rebuilt", StepOneWhole, 11},
        {"2x2 step, 2 whole, 2 rebuilt (the kernels)", StepTwoWhole, 10},
        {"2x2 step, 3 whole, 1 rebuilt", StepThreeWhole, 9},
        {"2x2 step, 4 whole", StepAllWhole, 8},
        {"five 2x2 steps, 12 whole, 8 rebuilt", FiveStepsTwelveWhole, 48},
    };
    std::printf("%-46s %8s %12s\n", "body", "cycles", "arithmetic");
    for (const auto& row : rows)
        std::printf("%-46s %8.2f %12.0f\n", row.what, row.run() / cycle, row.ops);
}
