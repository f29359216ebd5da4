#include <chrono>
#include <cstdio>
#include <cstdint>
alignas(64) long double mem[16] = {};
alignas(64) double dmem[16] = {};
#define LOOP(name, setup, body, teardown) \
static double name(long n) { \
    auto t0 = std::chrono::steady_clock::now(); \
    asm volatile(setup "\n1:\n" body body body body "\n dec %0\n jnz 1b\n" teardown \
        : "+r"(n) : "r"(mem), "r"(dmem) : "memory","st","st(1)","st(2)","st(3)","st(4)","st(5)","st(6)","st(7)"); \
    auto t1 = std::chrono::steady_clock::now(); \
    return std::chrono::duration<double, std::nano>(t1 - t0).count(); }
#define Z8 "fldz\n fldz\n fldz\n fldz\n fldz\n fldz\n fldz\n fldz\n"
#define P8 "fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n"
#define Z4 "fldz\n fldz\n fldz\n fldz\n"
#define P4 "fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n"
// 8 independent fadds per body
LOOP(addOnly, Z8, "fadd %%st, %%st(1)\n fadd %%st, %%st(2)\n fadd %%st, %%st(3)\n fadd %%st, %%st(4)\n fadd %%st, %%st(5)\n fadd %%st, %%st(6)\n fadd %%st, %%st(7)\n fadd %%st, %%st(1)\n", P8)
LOOP(mulAdd, Z8, "fmul %%st, %%st(1)\n fadd %%st, %%st(2)\n fmul %%st, %%st(3)\n fadd %%st, %%st(4)\n fmul %%st, %%st(5)\n fadd %%st, %%st(6)\n fmul %%st, %%st(7)\n fadd %%st, %%st(1)\n", P8)
// 8 register copies (fld st(i)+fstp st(0) pairs x4)
LOOP(copies, Z4, "fld %%st(1)\n fstp %%st(0)\n fld %%st(2)\n fstp %%st(0)\n fld %%st(3)\n fstp %%st(0)\n fld %%st(1)\n fstp %%st(0)\n", P4)
// 4 tbyte loads, popped into nothing
LOOP(loadT, Z4, "fldt (%1)\n fstp %%st(0)\n fldt 16(%1)\n fstp %%st(0)\n fldt 32(%1)\n fstp %%st(0)\n fldt 48(%1)\n fstp %%st(0)\n", P4)
// 4 double loads, popped
LOOP(loadD, Z4, "fldl (%2)\n fstp %%st(0)\n fldl 8(%2)\n fstp %%st(0)\n fldl 16(%2)\n fstp %%st(0)\n fldl 24(%2)\n fstp %%st(0)\n", P4)
// 4 tbyte stores
LOOP(storeT, Z4, "fld %%st(0)\n fstpt 64(%1)\n fld %%st(0)\n fstpt 80(%1)\n fld %%st(0)\n fstpt 96(%1)\n fld %%st(0)\n fstpt 112(%1)\n", P4)
// 1 tbyte load beside k arithmetic ops
LOOP(load1add2, Z4, "fldt (%1)\n faddp %%st, %%st(1)\n fadd %%st, %%st(2)\n", P4)
LOOP(load1add4, Z4, "fldt (%1)\n faddp %%st, %%st(1)\n fadd %%st, %%st(2)\n fadd %%st, %%st(3)\n fadd %%st, %%st(1)\n", P4)
// split rebuild: fldl + faddl
LOOP(splitLoad, Z4, "fldl (%2)\n faddl 8(%2)\n faddp %%st, %%st(1)\n fadd %%st, %%st(2)\n", P4)
int main() {
    const long n = 2000000;
    struct { const char* what; double (*f)(long); int ops; } t[] = {
        {"8 fadd", addOnly, 8}, {"4 fmul+4 fadd", mulAdd, 8}, {"4x(fld st(i);fstp st0)", copies, 8},
        {"4x(fldt;fstp st0)", loadT, 4}, {"4x(fldl;fstp st0)", loadD, 4}, {"4x(fld st0;fstpt)", storeT, 4},
        {"fldt+2 arith", load1add2, 1}, {"fldt+4 arith", load1add4, 1}, {"fldl+faddl+2 arith", splitLoad, 1}};
    for (int rep = 0; rep < 2; ++rep) addOnly(n);
    double ref = 1e30; for (int r = 0; r < 5; ++r) { double v = addOnly(n); if (v < ref) ref = v; }
    const double cyc = ref / (n * 4.0 * 8);  // ns per fadd
    std::printf("ns per fadd slot: %.4f (=> %.2f GHz if 1/cycle)\n", cyc, 1 / cyc);
    for (auto& e : t) {
        double best = 1e30; for (int r = 0; r < 5; ++r) { double v = e.f(n); if (v < best) best = v; }
        std::printf("%-26s %6.2f cycles per body\n", e.what, best / (n * 4.0) / cyc);
    }
}
