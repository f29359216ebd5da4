#include "matrix/Kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "vcl/core/float80/Float80.h"

// What the fast paths rest on, as measured on the x87 unit of the machines we build on
// (build/bench/x87_facts prints the figures):
// - fadd, fsub and fmul share one issue slot, one a cycle; a register copy (fld st(i)) beside
//   them costs next to nothing.
// - A ten-byte load (fldt) ties up its own resource for about 4 cycles and hides behind the
//   arithmetic only with four or so operations beside it; a ten-byte store (fstpt) costs
//   about 5. A double load (fldl) is cheap, and fldl hi; faddl lo (or fsubl) rebuilds an
//   80-bit value exactly for one arithmetic operation when hi and lo are its exact split.
// So the inner loops keep four running values in registers and bring in two operands whole
// and two rebuilt: ten operations a step, eight of the algorithm and two rebuilds, and about
// ten cycles (three whole: 12, four whole: 16, one whole: 11).

namespace dmatrix::kernels {
namespace {
#if DMATRIX_X87_BLOCKS
// Largest inner dimension and row length the fast paths keep split copies for.
constexpr std::int32_t kMaxFast = 64;

using vcl::float80::SignExponentOf;
using vcl::float80::SignificandOf;

// For results of x87 arithmetic (never unnormals or pseudo-infinities): v - v is 0 for every
// finite v and a NaN for infinities and NaNs. On the stack, where looking at v's bytes would
// keep v in memory, and a running product with it.
bool IsFinite(long double v) { return v - v == 0; }

// Exponents of the split range: hi stays a normal double (rounded to a double it cannot
// overflow) and the unit 2^(e-63) of the rest does too.
constexpr int kSplitMinExponent = -959;
constexpr int kSplitMaxExponent = 1022;

// The x87 status word's sticky flags: invalid operation (bit 0), division by zero (2),
// overflow (3), underflow (4); denormal operand (1) and precision (5) are not looked at.
std::uint16_t X87ExceptionFlags() {
    std::uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    return status;
}
constexpr std::uint16_t kInexactSplitOrWorse = 0x01 | 0x04 | 0x08 | 0x10;

// An 80-bit value as two doubles whose x87 sum is the value again, exactly.
struct Pieces {
    double hi;
    double lo;
};

// For v in the split range: hi = v with the low 11 bits of its 64-bit significand cleared (a
// normal double), lo = the exact rest, an 11-bit integer times 2^(e-63) (a normal double or
// zero). hi + lo is v itself, so the x87 sum is exact. A zero splits into two zeros of its
// sign, so that -0 comes back as -0. Built from the bits alone: no x87 work. False (pieces
// untouched) outside the split range: non-finite, subnormal, unnormal or extreme exponents.
bool SplitExactly(long double v, Pieces& out) {
    const std::uint64_t significand = SignificandOf(v);
    const std::uint16_t signExponent = SignExponentOf(v);
    const std::uint64_t sign = static_cast<std::uint64_t>(signExponent >> 15) << 63;
    const int biased = signExponent & vcl::float80::kExponentMask;
    if (biased == 0 && significand == 0) {
        out.hi = out.lo = std::bit_cast<double>(sign);
        return true;
    }
    const int exponent = biased - vcl::float80::kExponentBias;
    if (exponent < kSplitMinExponent || exponent > kSplitMaxExponent ||
        (significand & vcl::float80::kIntegerBit) == 0)
        return false;
    const std::uint64_t fraction = (significand >> 11) & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t hiExponent = static_cast<std::uint64_t>(exponent + 1023) << 52;
    out.hi = std::bit_cast<double>(sign | hiExponent | fraction);
    const double unit =
        std::bit_cast<double>(static_cast<std::uint64_t>(exponent - 63 + 1023) << 52);
    const double rest = static_cast<double>(significand & 0x7ff) * unit;  // exact: 11 bits
    out.lo = sign != 0 ? -rest : rest;
    return true;
}

// One step of the 2 x 2 register block, shared by both kernels. On entry the stack holds the
// four running values v00 v01 v10 v11 (st0..st3); x0 = (A0), x1 = (A1) are loaded whole, y0 and
// y1 are rebuilt exactly from their split pairs at (B) with one operation each: fldl 0(B);
// REBUILD 8(B) gives y0, fldl 16(B); REBUILD 24(B) gives y1; then B moves on by NEXT_Y bytes.
// It forms the rounded products
// x0*y0, x1*y0, x0*y1, x1*y1 and folds each into its value with one rounded operation OP
// (v = v + p, or v = v - p), so each value sees exactly the step of the plain loop.
// Multiplication and addition are commutative bit for bit on non-NaN values (and the fast
// paths never keep a result that met a NaN), so which register holds which factor does not
// matter; the subtraction keeps its order, v - p (AT&T fsubrp %st, %st(i): st(i) - st0).
#define DMATRIX_BLOCK_STEP(REBUILD, OP, NEXT_Y)                   \
    "fldt (%[x0])\n\t" /* x0 v00 v01 v10 v11 */                   \
    "fldt (%[x1])\n\t" /* x1 x0 v.. */                            \
    "fldl (%[y])\n\t" REBUILD                                     \
    " 8(%[y])\n\t"           /* y0 x1 x0 v00 v01 v10 v11 */       \
    "fld %%st(2)\n\t"        /* x0 y0 x1 x0 v.. */                \
    "fmul %%st(1), %%st\n\t" /* x0*y0 */                          \
        OP                                                        \
    " %%st, %%st(4)\n\t"     /* v00 (op)= x0*y0; y0 x1 x0 v.. */  \
    "fmul %%st(1), %%st\n\t" /* y0*x1 x1 x0 v.. */                \
        OP                                                        \
    " %%st, %%st(5)\n\t" /* v10 (op)= x1*y0; x1 x0 v.. */         \
    "fldl 16(%[y])\n\t" REBUILD                                   \
    " 24(%[y])\n\t"             /* y1 x1 x0 v.. */                \
    "fmul %%st, %%st(2)\n\t"    /* y1 x1 x0*y1 v.. */             \
    "fmulp %%st, %%st(1)\n\t"   /* x1*y1 x0*y1 v00 v01 v10 v11 */ \
        OP " %%st, %%st(5)\n\t" /* v11 (op)= x1*y1 */             \
        OP                                                        \
    " %%st, %%st(2)\n\t" /* v01 (op)= x0*y1; v00 v01 v10 v11 */   \
    "add $16, %[x0]\n\t"                                          \
    "add $16, %[x1]\n\t"                                          \
    "add " NEXT_Y ", %[y]\n\t"

// The elimination's steps i = 0..count-1 (count >= 0 and even: every block's count is j or k,
// both even, as n is on the fast path) on the four values on the stack, two a turn:
// v00 = v00 - r0[i]*u0[i], v01 = v01 - r0[i]*u1[i], v10 = v10 - r1[i]*u0[i], v11 = v11 -
// r1[i]*u1[i], in that order of i, each product rounded before its subtraction; the pivot
// rows' values u come as (hi, hi - u) pairs, rebuilt as hi - (hi - u).
#define DMATRIX_ELIMINATION_STEPS \
    "test %[n], %[n]\n\t"                                   \
    "jz 2f\n"                                               \
    "1:\n\t" DMATRIX_BLOCK_STEP("fsubl", "fsubrp", "$32")     \
        DMATRIX_BLOCK_STEP("fsubl", "fsubrp", "$32")         \
    "sub $2, %[n]\n\t"                                      \
    "jnz 1b\n"                                              \
    "2:\n\t"

// Loads a block's four elements (e00 on top) and applies its elimination steps.
#define DMATRIX_LOAD_AND_UPDATE_BLOCK \
    "fldt 16(%[s1])\n\t"              \
    "fldt (%[s1])\n\t"                \
    "fldt 16(%[s0])\n\t"              \
    "fldt (%[s0])\n\t" DMATRIX_ELIMINATION_STEPS

// Pops the finished value on top, once its split pair is written at byte offsets HI and LO of
// the pivot row's pieces: hi = the value rounded to a double, lo = hi - value (exact on the
// stack; stored exactly unless the unit raises underflow or overflow, see FastElimination).
#define DMATRIX_SPLIT(HI, LO) \
    "fstl " HI                \
    "(%[split])\n\t"          \
    "fldl " HI                \
    "(%[split])\n\t"          \
    "fsub %%st(1), %%st\n\t"  \
    "fstpl " LO               \
    "(%[split])\n\t"          \
    "fstp %%st(0)\n\t"

#define DMATRIX_X87_CLOBBERS \
    "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// p00 = sum over k of x0[k]*y0[k], p01 = x0*y1, p10 = x1*y0, p11 = x1*y1, each as the plain
// loop forms it: s = 0, then s = round(round(x*y) + s) for k = 0..count-1 (count >= 1).
// y holds, per k, the split pairs (hi, lo) of y0[k] and y1[k] side by side, rebuilt as hi + lo,
// those of step k + 1 `stepBytes` further on.
void ProductBlock(const long double* x0, const long double* x1, const Pieces* y, std::int64_t count,
                  std::int64_t stepBytes, long double* p00, long double* p01, long double* p10,
                  long double* p11) {
    asm volatile(
        "fldz\n\tfldz\n\tfldz\n\tfldz\n"
        "1:\n\t" DMATRIX_BLOCK_STEP("faddl", "faddp", "%[stepBytes]")
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "fstpt (%[p00])\n\t"
        "fstpt (%[p01])\n\t"
        "fstpt (%[p10])\n\t"
        "fstpt (%[p11])\n"
        : [x0] "+r"(x0), [x1] "+r"(x1), [y] "+r"(y), [n] "+r"(count)
        : [stepBytes] "r"(stepBytes), [p00] "r"(p00), [p01] "r"(p01), [p10] "r"(p10),
          [p11] "r"(p11)
        : DMATRIX_X87_CLOBBERS);
}

// One column pair of p: the blocks of rows 2r, 2r+1 (r = 0..rowPairs-1) and columns j, j+1
// (jBytes = 16 j), each as ProductBlock forms it, in one piece so that one block's stores
// overlap the next one's loads. The first step takes the four products as they are, without
// adding them to a zero: round(x*y) + 0 is x*y itself unless x*y is -0, which the caller rules
// out (no factor of the first step is a zero, and none is small enough for the product to
// underflow to one). a's rows and p's rows come from their row-pointer tables.
void ProductColumnPair(const long double* const* a, const Pieces* y0, std::int64_t inner,
                       std::int64_t stepBytes, long double* const* p, std::int64_t jBytes,
                       std::int64_t rowPairs) {
    const long double* x0 = nullptr;
    const long double* x1 = nullptr;
    const Pieces* y = nullptr;
    std::int64_t n = 0;
    asm volatile(
        "1:\n\t"
        "mov (%[a]), %[x0]\n\t"
        "mov 8(%[a]), %[x1]\n\t"
        "mov %[y0], %[y]\n\t"
        "mov %[inner], %[n]\n\t"
        "fldl 16(%[y])\n\t"
        "faddl 24(%[y])\n\t"        /* y1 */
        "fldt (%[x1])\n\t"          /* x1 y1 */
        "fld %%st(1)\n\t"           /* y1 x1 y1 */
        "fmul %%st(1), %%st\n\t"    /* x1*y1 x1 y1 */
        "fxch %%st(2)\n\t"          /* y1 x1 v11 */
        "fldt (%[x0])\n\t"          /* x0 y1 x1 v11 */
        "fmul %%st, %%st(1)\n\t"    /* x0 x0*y1 x1 v11 */
        "fldl (%[y])\n\t"
        "faddl 8(%[y])\n\t"         /* y0 x0 v01 x1 v11 */
        "fmul %%st, %%st(3)\n\t"    /* y0 x0 v01 x1*y0 v11 */
        "fmulp %%st, %%st(1)\n\t"   /* v00 v01 v10 v11 */
        "add $16, %[x0]\n\t"
        "add $16, %[x1]\n\t"
        "add %[stepBytes], %[y]\n\t"
        "dec %[n]\n\t"
        "jz 3f\n"
        "2:\n\t" DMATRIX_BLOCK_STEP("faddl", "faddp", "%[stepBytes]")
        "dec %[n]\n\t"
        "jnz 2b\n"
        "3:\n\t"
        "mov (%[p]), %[x0]\n\t"
        "fstpt (%[x0],%[j])\n\t"
        "fstpt 16(%[x0],%[j])\n\t"
        "mov 8(%[p]), %[x0]\n\t"
        "fstpt (%[x0],%[j])\n\t"
        "fstpt 16(%[x0],%[j])\n\t"
        "add $16, %[a]\n\t"
        "add $16, %[p]\n\t"
        "dec %[rows]\n\t"
        "jnz 1b\n"
        : [x0] "+&r"(x0), [x1] "+&r"(x1), [y] "+&r"(y), [n] "+&r"(n), [a] "+&r"(a), [p] "+&r"(p),
          [rows] "+&r"(rowPairs)
        : [y0] "r"(y0), [inner] "r"(inner), [stepBytes] "r"(stepBytes), [j] "r"(jBytes)
        : DMATRIX_X87_CLOBBERS);
}

// The three kinds of 2 x 2 block of the left-looking elimination below. Each loads its four
// elements e00 = (j, k), e01 = (j, k+1), e10 = (j+1, k), e11 = (j+1, k+1) once from the source
// matrix (s0 = &source(j, k), s1 = &source(j+1, k): nothing else reads an element before its
// block has finished it), applies the steps i < count = min(j, k) with the finished factors
// r0 = w(j, .), r1 = w(j+1, .) and the split pivot-row values u, finishes the block as stated,
// and stores what later blocks read of it into w (t0 = &w(j, k), t1 = &w(j+1, k)).

// Above the diagonal (j < k, count = j): then step j on row j+1 with r = w(j+1, j): e10 = e10 -
// r*e00, e11 = e11 - r*e01. All four are now finished pivot-row values, read from here on only
// through their pieces: they are split into uRow (row j: hi, hi - e00, hi, hi - e01; row j+1
// likewise, 32 bytes on) and not stored whole. hi is the value rounded to a double; the
// difference is exact on the stack, and stored exactly, and so the rebuild is exact, unless
// the unit raises underflow or overflow on the way (checked once the elimination is over).
void UpperBlock(const long double* r0, const long double* r1, const Pieces* u, std::int64_t count,
                const long double* r, Pieces* uRow, const long double* s0, const long double* s1) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fldt (%[r])\n\t" /* r v00 v01 v10 v11 */
                 "fld %%st(1)\n\t"
                 "fmul %%st(1), %%st\n\t"   /* r*v00 r v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v10 = v10 - r*v00; r v00 v01 v10 v11 */
                 "fmul %%st(2), %%st\n\t"   /* r*v01 v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v11 = v11 - r*v01; v00 v01 v10 v11 */
                 // clang-format off
                 DMATRIX_SPLIT("", "8")
                 DMATRIX_SPLIT("16", "24")
                 DMATRIX_SPLIT("32", "40")
                 DMATRIX_SPLIT("48", "56")
                 // clang-format on
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [r] "r"(r), [split] "r"(uRow), [s0] "r"(s0), [s1] "r"(s1)
                 : DMATRIX_X87_CLOBBERS);
}

// Splits the value on top, which stays there, into the pair at byte offsets HI and LO of the
// pivot rows' pieces, as DMATRIX_SPLIT does.
#define DMATRIX_SPLIT_AND_KEEP(HI, LO) \
    "fstl " HI                         \
    "(%[split])\n\t"                   \
    "fldl " HI                         \
    "(%[split])\n\t"                   \
    "fsub %%st(1), %%st\n\t"           \
    "fstpl " LO "(%[split])\n\t"

// On the diagonal (j = k, count = k): e00 is pivot k; the factor r = e10 / e00 is stored in
// e10's place; step k on e11: e11 = e11 - r*e01 gives pivot k+1. The two pivots are stored
// whole (their product is d) and, with e01, split into the pivot rows' pieces at their own
// places (pivots: &u(k, k); e01 16 bytes on, pivot k+1 48 bytes on), where the lower blocks
// rebuild them.
void DiagonalBlock(const long double* r0, const long double* r1, const Pieces* u,
                   std::int64_t count, const long double* s0, const long double* s1,
                   long double* t0, long double* t1, Pieces* pivots) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fld %%st(2)\n\t"
                 "fdiv %%st(1), %%st\n\t" /* r = v10 / v00; v00 v01 v10 v11 */
                 "fld %%st(0)\n\t"
                 "fmul %%st(3), %%st\n\t"   /* r*v01 r v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(5)\n\t" /* v11 = v11 - r*v01; r v00 v01 v10 v11 */
                 "fstpt (%[t1])\n\t"        /* e10 */
                 // clang-format off
                 DMATRIX_SPLIT_AND_KEEP("", "8")
                 "fstpt (%[t0])\n\t"        /* e00 */
                 DMATRIX_SPLIT("16", "24")  /* e01 */
                 "fstp %%st(0)\n\t"
                 DMATRIX_SPLIT_AND_KEEP("48", "56")
                 // clang-format on
                 "fstpt 16(%[t1])\n" /* e11 */
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [s0] "r"(s0), [s1] "r"(s1), [t0] "r"(t0), [t1] "r"(t1), [split] "r"(pivots)
                 : DMATRIX_X87_CLOBBERS);
}

// Below the diagonal (j > k, count = k), with pivot k p0 = w(k, k), a = w(k, k+1) and pivot k+1
// p1 = w(k+1, k+1), rebuilt from the pieces the diagonal block left at `pivots`: factors r0 =
// e00 / p0, r1 = e10 / p0 into e00, e10; step k on column k+1, e01 = e01 - r0*a, e11 = e11 -
// r1*a; then its factors e01 / p1, e11 / p1 into e01, e11.
void LowerBlock(const long double* r0, const long double* r1, const Pieces* u, std::int64_t count,
                const Pieces* pivots, const long double* s0, const long double* s1, long double* t0,
                long double* t1) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fldl (%[pivots])\n\t"
                 "fsubl 8(%[pivots])\n\t"   /* p0 */
                 "fdivr %%st, %%st(1)\n\t"  /* v00 = v00 / p0 (r0) */
                 "fdivrp %%st, %%st(3)\n\t" /* v10 = v10 / p0 (r1); r0 v01 r1 v11 */
                 "fldl 16(%[pivots])\n\t"
                 "fsubl 24(%[pivots])\n\t" /* a */
                 "fld %%st(0)\n\t"
                 "fmul %%st(2), %%st\n\t"   /* a*r0 a r0 v01 r1 v11 */
                 "fsubrp %%st, %%st(3)\n\t" /* v01 = v01 - r0*a; a r0 v01 r1 v11 */
                 "fmul %%st(3), %%st\n\t"   /* a*r1 r0 v01 r1 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v11 = v11 - r1*a; r0 v01 r1 v11 */
                 "fstpt (%[t0])\n\t"        /* e00 */
                 "fldl 48(%[pivots])\n\t"
                 "fsubl 56(%[pivots])\n\t"  /* p1 */
                 "fdivr %%st, %%st(1)\n\t"  /* v01 = v01 / p1 */
                 "fdivrp %%st, %%st(3)\n\t" /* v11 = v11 / p1; v01 r1 v11 */
                 "fstpt 16(%[t0])\n\t"      /* e01 */
                 "fstpt (%[t1])\n\t"        /* e10 */
                 "fstpt 16(%[t1])\n"        /* e11 */
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [pivots] "r"(pivots), [s0] "r"(s0), [s1] "r"(s1), [t0] "r"(t0), [t1] "r"(t1)
                 : DMATRIX_X87_CLOBBERS);
}

#undef DMATRIX_BLOCK_STEP
#undef DMATRIX_ELIMINATION_STEPS
#undef DMATRIX_X87_CLOBBERS
#endif

long double PlainElement(const long double* const* a, const long double* const* b, std::int32_t i,
                         std::int32_t j, std::int32_t inner) {
    long double s = 0;
    for (std::int32_t k = 0; k < inner; ++k) s = a[i][k] * b[k][j] + s;
    return s;
}

#if DMATRIX_X87_BLOCKS
// Split copies of b's column pairs: for pair q and step k, the pieces of b(k, 2q) and
// b(k, 2q+1) side by side at first + q * pairStride + k * stepBytes / sizeof(Pieces).
struct SplitColumns {
    const Pieces* first;        // pair 0, step 0
    std::ptrdiff_t pairStride;  // in Pieces
    std::int64_t stepBytes;
};

// The ten value bytes of an element as stored, in two words that overlap: bytes 0-7 and 2-9.
// The padding is left out: it carries nothing and may never have been written.
struct StoredValue {
    std::uint64_t low;
    std::uint64_t high;
};

StoredValue StoredValueAt(const long double* element) {
    StoredValue v{};
    std::memcpy(&v.low, element, sizeof v.low);
    std::memcpy(&v.high, reinterpret_cast<const unsigned char*>(element) + 2, sizeof v.high);
    return v;
}

// The kept rows' storage, on cache lines; null when memory is short.
constexpr std::align_val_t kLineAlignment{64};
template <class T>
T* NewLines(std::size_t count) {
    return static_cast<T*>(::operator new[](sizeof(T) * count, kLineAlignment, std::nothrow));
}
struct AlignedDelete {
    void operator()(void* storage) const { ::operator delete[](storage, kLineAlignment); }
};

}  // namespace

// The latest rows kept split, as a stream draws them: a ring of kMaxFast rows of one length,
// each with the value bytes it was split from and its pieces, row after row. Each row's pieces
// stand in its ring slot s and again in slot s + kMaxFast, so that a window of up to kMaxFast
// rows kept one after another lies in one piece from any slot it starts at (and its pieces in
// as few cache lines as the row values themselves).
class SplitRowCache {
public:
    void Keep(const long double* row, std::int32_t cols) {
        if (cols < 2 || cols > kMaxFast) return;
        if (cols != cols_) Reset(cols);
        if (cols_ == 0) return;
        const std::int32_t slot = static_cast<std::int32_t>(kept_ % kRing);
        ++kept_;
        rows_[slot] = row;
        StoredValue* values = ValuesOf(slot);
        for (std::int32_t j = 0; j < cols; ++j) values[j] = StoredValueAt(row + j);
        Pieces* pieces = PiecesOf(slot);
        bool split = true;
        for (std::int32_t j = 0; split && j < cols / 2 * 2; ++j)
            split = SplitExactly(row[j], pieces[j]);
        std::memcpy(PiecesOf(slot + kRing), pieces,
                    sizeof(Pieces) * static_cast<std::size_t>(cols));
        split_[slot] = split;
    }

    // The pieces of rows b[0..inner-1], when every one of them is a kept row, split, in the
    // order kept and with the values it was split from; otherwise first is null.
    SplitColumns Find(const long double* const* b, std::int32_t inner, std::int32_t cols) const {
        const SplitColumns none{nullptr, 0, 0};
        if (cols != cols_ || inner < 1 || inner > kRing) return none;
        const std::int32_t start = NewestSlotOf(b[0]);
        if (start < 0) return none;
        for (std::int32_t k = 0; k < inner; ++k) {
            const std::int32_t slot = (start + k) % kRing;
            if (rows_[slot] != b[k] || !split_[slot] || !Unchanged(b[k], slot)) return none;
        }
        return {PiecesOf(start), 2, static_cast<std::int64_t>(sizeof(Pieces)) * cols_};
    }

private:
    static constexpr std::int32_t kRing = kMaxFast;

    void Reset(std::int32_t cols) {
        cols_ = cols;
        kept_ = 0;
        rows_.fill(nullptr);
        split_.fill(false);
        const std::size_t rowElements = static_cast<std::size_t>(cols);
        values_.reset(NewLines<StoredValue>(kRing * rowElements));
        // On a cache line: each step reads one pair (32 bytes) that then never straddles two.
        pieces_.reset(NewLines<Pieces>(2 * kRing * rowElements));
        // Short of memory the rows are not kept: every product splits its right factor.
        if (values_ == nullptr || pieces_ == nullptr) cols_ = 0;
    }

    Pieces* PiecesOf(std::int32_t slot) { return pieces_.get() + slot * cols_; }
    const Pieces* PiecesOf(std::int32_t slot) const { return pieces_.get() + slot * cols_; }
    StoredValue* ValuesOf(std::int32_t slot) { return values_.get() + slot * cols_; }
    const StoredValue* ValuesOf(std::int32_t slot) const { return values_.get() + slot * cols_; }

    // The slot of the latest row kept at this address, -1 if none of the ring's is.
    std::int32_t NewestSlotOf(const long double* row) const {
        const std::int64_t held = std::min<std::int64_t>(kept_, kRing);
        for (std::int64_t age = 0; age < held; ++age) {
            const auto slot = static_cast<std::int32_t>((kept_ - 1 - age) % kRing);
            if (rows_[slot] == row) return slot;
        }
        return -1;
    }

    // The row's value bytes are still those it was split from.
    bool Unchanged(const long double* row, std::int32_t slot) const {
        const StoredValue* values = ValuesOf(slot);
        std::uint64_t differ = 0;
        for (std::int32_t j = 0; j < cols_; ++j) {
            const StoredValue v = StoredValueAt(row + j);
            differ |= (v.low ^ values[j].low) | (v.high ^ values[j].high);
        }
        return differ == 0;
    }

    std::int32_t cols_ = 0;
    std::int64_t kept_ = 0;  // rows kept since the last reset; row n is in slot n % kRing
    std::array<const long double*, kRing> rows_{};
    std::array<bool, kRing> split_{};  // every pair of the row in the split range
    std::unique_ptr<StoredValue[], AlignedDelete> values_;  // slot s, column j at s * cols_ + j
    std::unique_ptr<Pieces[], AlignedDelete>
        pieces_;  // slot s, column j at s * cols_ + j, again from slot kRing
};

namespace {

// The rows kept on this thread: those of the outermost KeptRowsScope, null outside any. A
// plain pointer, so that the thread's exit destroys nothing (the scope owns the rows).
thread_local SplitRowCache* gKeptRows = nullptr;

// Split copies of b's column pairs for a product whose right factor is not kept: pair q, step
// k at [(q * inner + k) * 2], two Pieces. Per thread.
alignas(64) thread_local Pieces gSplitColumns[kMaxFast / 2 * kMaxFast * 2];

// b's column pairs split, from the kept rows or into gSplitColumns; first is null when a value
// is outside the split range.
SplitColumns SplitColumnsOf(const long double* const* b, std::int32_t inner, std::int32_t cols) {
    if (gKeptRows != nullptr) {
        const SplitColumns kept = gKeptRows->Find(b, inner, cols);
        if (kept.first != nullptr) return kept;
    }
    for (std::int32_t q = 0; q < cols / 2; ++q) {
        Pieces* y = gSplitColumns + static_cast<std::ptrdiff_t>(q) * inner * 2;
        for (std::int32_t k = 0; k < inner; ++k) {
            if (!SplitExactly(b[k][2 * q], y[2 * k]) ||
                !SplitExactly(b[k][2 * q + 1], y[2 * k + 1]))
                return {nullptr, 0, 0};
        }
    }
    return {gSplitColumns, static_cast<std::ptrdiff_t>(inner) * 2, 2 * sizeof(Pieces)};
}

// No a(i, 0) (i < rows) is a zero, nor small enough that its product with a factor of the
// split range could underflow to one: with a non-zero right factor of the first step, no
// product of that step is a zero. NaNs, infinities and unnormals pass: their products are not
// zeros either.
bool NoFirstProductCanBeZero(const long double* const* a, std::int32_t rows) {
    // |x| >= 2^-15000 and |y| >= 2^-959 keep |x*y| above the smallest subnormal, 2^-16445.
    constexpr int kSmallestBiased = vcl::float80::kExponentBias - 15000;
    bool none = true;
    for (std::int32_t i = 0; i < rows; ++i)
        none &= (SignExponentOf(a[i][0]) & vcl::float80::kExponentMask) >= kSmallestBiased;
    return none;
}

bool FastMultiply(const long double* const* a, const long double* const* b, long double* const* p,
                  std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    if (inner < 1 || inner > kMaxFast || cols > kMaxFast) return false;
    const std::int32_t pairs = cols / 2;
    const SplitColumns split = SplitColumnsOf(b, inner, cols);
    if (split.first == nullptr) return false;
    // Only b's pairs need the split range, for their rebuild to be exact. a is loaded whole and
    // b's odd last column goes down the plain loop, so any value of theirs, NaNs, infinities,
    // denormals and unnormals included, meets the very operations of the plain loop. What the
    // blocks change is the operand order of additions (v + p where the loop forms p + s) and
    // of some products: on the x87 unit both commute bit for bit for every pair of encodings,
    // NaN against NaN too (the larger significand wins, the positive sign on a tie), which
    // the exactness suite checks on the unit itself.

    // Column pair by column pair: the pair's pieces (a few KiB) stay in the first-level cache
    // while a's rows stream past in order. Row pair by row pair instead, all of b's pieces, a's
    // two rows and the growing rows of p outgrow it, and the blocks wait on the second level.
    const std::int32_t rowPairs = rows / 2;
    const bool noZeroInFirstColumn = NoFirstProductCanBeZero(a, 2 * rowPairs);
    for (std::int32_t q = 0; q < pairs; ++q) {
        const std::int32_t j = 2 * q;
        const Pieces* y = split.first + q * split.pairStride;
        if (rowPairs > 0 && noZeroInFirstColumn && y[0].hi != 0 && y[1].hi != 0) {
            ProductColumnPair(a, y, inner, split.stepBytes, p, std::int64_t{16} * j, rowPairs);
            continue;
        }
        for (std::int32_t r = 0; r < rowPairs; ++r) {
            const std::int32_t i = 2 * r;
            ProductBlock(a[i], a[i + 1], y, inner, split.stepBytes, p[i] + j, p[i] + j + 1,
                         p[i + 1] + j, p[i + 1] + j + 1);
        }
    }
    for (std::int32_t i = 0; i < 2 * rowPairs; ++i)
        for (std::int32_t j = 2 * pairs; j < cols; ++j) p[i][j] = PlainElement(a, b, i, j, inner);
    if (rows % 2 != 0)
        for (std::int32_t j = 0; j < cols; ++j)
            p[rows - 1][j] = PlainElement(a, b, rows - 1, j, inner);
    return true;
}

// Split copies of the pivot rows' finished values, per column pair q: row i at
// [(q * kMaxFast + i) * 2], two Pieces (columns 2q and 2q+1), each (hi, hi - value). Per thread.
thread_local Pieces gSplitPivotRows[kMaxFast / 2 * kMaxFast * 2];

// The elimination, left-looking by 2 x 2 blocks: column pairs left to right and, inside each,
// row pairs top to bottom. Element (j, k) goes through exactly the pivot steps of the plain
// loop that can reach d, in the same order: w(j, k) = w(j, k) - r(j, i) * w(i, k) for i <
// min(j, k), with w(i, k) the finished pivot-row value and r(j, i) the finished factor. The
// steps on columns at or left of the pivot in the rows below (the plain loop does them) are
// dead and skipped. A finished element is a pivot-row value (j <= k) or, below the diagonal,
// becomes its factor r(j, k) = w(j, k) / w(k, k), stored in its own place.
//
// Nothing is checked on the way. Every factor and every pivot-row value meets the diagonal
// element of its row or column in a later step (with any factor, even 0), so a non-finite
// value anywhere, or a zero pivot before the last (its factors are infinite or NaN), leaves
// some later pivot, and so d, non-finite: a finite d rules them all out. A split is inexact
// only where a piece does not fit a double: hi overflows (the unit raises overflow) or a piece
// is tiny and rounded (it raises underflow); so the unit's sticky exception flags, cleared
// first, rule out every inexact split at once (and any invalid operation, division by zero,
// overflow or underflow elsewhere, where the plain loop is as good). False when either check
// fails: the caller then starts over on the plain loop.
bool FastElimination(const long double* const* source, long double* const* w, std::int32_t n,
                     long double& d) {
    asm volatile("fnclex" ::: "memory");
    for (std::int32_t k = 0; k < n; k += 2) {
        Pieces* u = gSplitPivotRows + static_cast<std::ptrdiff_t>(k / 2) * kMaxFast * 2;
        for (std::int32_t j = 0; j < n; j += 2) {
            long double* w0 = w[j];
            long double* w1 = w[j + 1];
            const long double* s0 = source[j] + k;
            const long double* s1 = source[j + 1] + k;
            if (j < k) UpperBlock(w0, w1, u, j, w1 + j, u + 2 * j, s0, s1);
            else if (j == k) DiagonalBlock(w0, w1, u, k, s0, s1, w0 + k, w1 + k, u + 2 * k);
            else LowerBlock(w0, w1, u, k, u + 2 * k, s0, s1, w0 + k, w1 + k);
        }
    }
    long double product = 1;
    for (std::int32_t i = 0; i < n; ++i) product = product * w[i][i];
    if (!IsFinite(product) || (X87ExceptionFlags() & kInexactSplitOrWorse) != 0) return false;
    d = product;
    return true;
}
#endif

void CopyRows(const long double* const* source, long double* const* w, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i)
        std::memcpy(w[i], source[i], sizeof(long double) * static_cast<std::size_t>(n));
}

// A zero pivot borrows the first lower row with a non-zero entry in its column; false if
// there is none (the matrix is singular).
bool ReplaceZeroPivot(long double* const* w, std::int32_t n, std::int32_t i) {
    for (std::int32_t j = i + 1; j < n; ++j) {
        if (w[j][i] != 0) {
            for (std::int32_t k = 0; k < n; ++k) w[i][k] = w[i][k] + w[j][k];
            return true;
        }
    }
    return false;
}
}  // namespace

#if DMATRIX_X87_BLOCKS
KeptRowsScope::KeptRowsScope() {
    if (gKeptRows != nullptr) return;  // inside another scope: its rows are these
    rows_ = new (std::nothrow) SplitRowCache;
    gKeptRows = rows_;
}

KeptRowsScope::~KeptRowsScope() {
    if (rows_ == nullptr) return;
    gKeptRows = nullptr;
    delete rows_;
}

void KeepSplitRow(const long double* row, std::int32_t cols) {
    if (gKeptRows != nullptr) gKeptRows->Keep(row, cols);
}
#endif

void PlainMultiply(const long double* const* a, const long double* const* b, long double* const* p,
                   std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j) p[i][j] = PlainElement(a, b, i, j, inner);
}

void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
#if DMATRIX_X87_BLOCKS
    if (FastMultiply(a, b, p, rows, inner, cols)) return;
#endif
    PlainMultiply(a, b, p, rows, inner, cols);
}

long double PlainEliminationDeterminant(long double* const* w, std::int32_t n) {
    long double d = 1;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        if (w[i][i] == 0 && !ReplaceZeroPivot(w, n, i)) return 0;
        d = d * w[i][i];
        for (std::int32_t j = i + 1; j < n; ++j) {
            const long double r = w[j][i] / w[i][i];
            for (std::int32_t k = 0; k < n; ++k) w[j][k] = w[j][k] - r * w[i][k];
        }
    }
    return d * w[n - 1][n - 1];
}

long double EliminationDeterminant(const long double* const* source, long double* const* w,
                                   std::int32_t n) {
#if DMATRIX_X87_BLOCKS
    if (n % 2 == 0 && n <= kMaxFast) {
        long double d = 0;
        if (FastElimination(source, w, n, d)) return d;
    }
#endif
    CopyRows(source, w, n);
    return PlainEliminationDeterminant(w, n);
}
}  // namespace dmatrix::kernels
