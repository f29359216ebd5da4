// The compute step's kernels as they stood at commit 0c8919b (before stream rows kept their
// split pieces), kept unchanged beside the current ones for before/after figures.
#include "bench/OldKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

namespace old_kernels {
namespace {
// Largest inner dimension and row length the fast paths keep split copies for.
constexpr std::int32_t kMaxFast = 64;

using vcl::float80::SignExponentOf;
using vcl::float80::SignificandOf;

bool IsFinite(long double v) {
    return vcl::float80::BiasedExponentOf(v) != vcl::float80::kExponentMask;
}

// Exponents of the split range: hi stays a normal double (rounded to a double it cannot
// overflow) and the unit 2^(e-63) of the rest does too.
constexpr int kSplitMinExponent = -959;
constexpr int kSplitMaxExponent = 1022;

// Zero, or a normal value (integer bit set) of exponent kSplitMinExponent..kSplitMaxExponent.
bool InSplitRange(long double v) {
    const std::uint64_t significand = SignificandOf(v);
    const int biased = vcl::float80::BiasedExponentOf(v);
    if (biased == 0 && significand == 0) return true;
    const int exponent = biased - vcl::float80::kExponentBias;
    return exponent >= kSplitMinExponent && exponent <= kSplitMaxExponent &&
           (significand & vcl::float80::kIntegerBit) != 0;
}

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
// REBUILD 8(B) gives y0, fldl 16(B); REBUILD 24(B) gives y1. It forms the rounded products
// x0*y0, x1*y0, x0*y1, x1*y1 and folds each into its value with one rounded operation OP
// (v = v + p, or v = v - p), so each value sees exactly the step of the plain loop.
// Multiplication and addition are commutative bit for bit on non-NaN values (and the fast
// paths never keep a result that met a NaN), so which register holds which factor does not
// matter; the subtraction keeps its order, v - p (AT&T fsubrp %st, %st(i): st(i) - st0).
#define DMATRIX_BLOCK_STEP(REBUILD, OP)                           \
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
    "add $32, %[y]\n\t"

// The elimination's steps i = 0..count-1 (count >= 0) on the four values on the stack:
// v00 = v00 - r0[i]*u0[i], v01 = v01 - r0[i]*u1[i], v10 = v10 - r1[i]*u0[i], v11 = v11 -
// r1[i]*u1[i], in that order of i, each product rounded before its subtraction; the pivot
// rows' values u come as (hi, hi - u) pairs, rebuilt as hi - (hi - u).
#define DMATRIX_ELIMINATION_STEPS \
    "test %[n], %[n]\n\t"                                                                         \
    "jz 2f\n"                                                                                     \
    "1:\n\t" DMATRIX_BLOCK_STEP("fsubl", "fsubrp")                                                \
    "dec %[n]\n\t"                                                                                \
    "jnz 1b\n"                                                                                    \
    "2:\n\t"

// Loads a block's four elements (e00 on top) and applies its elimination steps.
#define DMATRIX_LOAD_AND_UPDATE_BLOCK \
    "fldt (%[e11])\n\t"               \
    "fldt (%[e10])\n\t"               \
    "fldt (%[e01])\n\t"               \
    "fldt (%[e00])\n\t" DMATRIX_ELIMINATION_STEPS

// Pops the finished value on top into E and writes its split pair at byte offsets HI and LO
// of the pivot row's pieces: hi = the value rounded to a double, lo = hi - value (exact).
#define DMATRIX_SPLIT_AND_STORE(HI, LO, E) \
    "fstl " HI                             \
    "(%[split])\n\t"                       \
    "fldl " HI                             \
    "(%[split])\n\t"                       \
    "fsub %%st(1), %%st\n\t"               \
    "fstpl " LO                            \
    "(%[split])\n\t"                       \
    "fstpt (%[" E "])\n\t"

#define DMATRIX_X87_CLOBBERS \
    "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// p00 = sum over k of x0[k]*y0[k], p01 = x0*y1, p10 = x1*y0, p11 = x1*y1, each as the plain
// loop forms it: s = 0, then s = round(round(x*y) + s) for k = 0..count-1 (count >= 1).
// y holds, per k, the split pairs (hi, lo) of y0[k] and y1[k], rebuilt as hi + lo.
void ProductBlock(const long double* x0, const long double* x1, const Pieces* y, std::int64_t count,
                  long double* p00, long double* p01, long double* p10, long double* p11) {
    asm volatile(
        "fldz\n\tfldz\n\tfldz\n\tfldz\n"
        "1:\n\t" DMATRIX_BLOCK_STEP("faddl", "faddp")
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "fstpt (%[p00])\n\t"
        "fstpt (%[p01])\n\t"
        "fstpt (%[p10])\n\t"
        "fstpt (%[p11])\n"
        : [x0] "+r"(x0), [x1] "+r"(x1), [y] "+r"(y), [n] "+r"(count)
        : [p00] "r"(p00), [p01] "r"(p01), [p10] "r"(p10), [p11] "r"(p11)
        : DMATRIX_X87_CLOBBERS);
}

// The three kinds of 2 x 2 block of the left-looking elimination below. Each loads its four
// elements e00 = w(j, k), e01 = w(j, k+1), e10 = w(j+1, k), e11 = w(j+1, k+1) once, applies the
// steps i < count = min(j, k) with the factors r0 = w(j, .), r1 = w(j+1, .) and the split
// pivot-row values u, finishes the block as stated, and stores it once.

// Above the diagonal (j < k, count = j): then step j on row j+1 with r = w(j+1, j): e10 = e10 -
// r*e00, e11 = e11 - r*e01. All four are now finished pivot-row values; they are stored and
// split into uRow (row j: hi, hi - e00, hi, hi - e01; row j+1 likewise, 32 bytes on), where hi
// is the value rounded to a double: the difference is then exact, and so is the rebuild, for
// values of the split range (checked once the elimination is over).
void UpperBlock(const long double* r0, const long double* r1, const Pieces* u, std::int64_t count,
                const long double* r, Pieces* uRow, long double* e00, long double* e01,
                long double* e10, long double* e11) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fldt (%[r])\n\t" /* r v00 v01 v10 v11 */
                 "fld %%st(1)\n\t"
                 "fmul %%st(1), %%st\n\t"   /* r*v00 r v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v10 = v10 - r*v00; r v00 v01 v10 v11 */
                 "fmul %%st(2), %%st\n\t"   /* r*v01 v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v11 = v11 - r*v01; v00 v01 v10 v11 */
                 // clang-format off
                 DMATRIX_SPLIT_AND_STORE("", "8", "e00")
                 DMATRIX_SPLIT_AND_STORE("16", "24", "e01")
                 DMATRIX_SPLIT_AND_STORE("32", "40", "e10")
                 DMATRIX_SPLIT_AND_STORE("48", "56", "e11")
                 // clang-format on
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [r] "r"(r), [split] "r"(uRow), [e00] "r"(e00), [e01] "r"(e01), [e10] "r"(e10),
                   [e11] "r"(e11)
                 : DMATRIX_X87_CLOBBERS);
}

// On the diagonal (j = k, count = k): e00 is pivot k; the factor r = e10 / e00 is stored in
// e10's place; step k on e11: e11 = e11 - r*e01 gives pivot k+1.
void DiagonalBlock(const long double* r0, const long double* r1, const Pieces* u,
                   std::int64_t count, long double* e00, long double* e01, long double* e10,
                   long double* e11) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fld %%st(2)\n\t"
                 "fdiv %%st(1), %%st\n\t" /* r = v10 / v00; v00 v01 v10 v11 */
                 "fld %%st(0)\n\t"
                 "fmul %%st(3), %%st\n\t"   /* r*v01 r v00 v01 v10 v11 */
                 "fsubrp %%st, %%st(5)\n\t" /* v11 = v11 - r*v01; r v00 v01 v10 v11 */
                 "fstpt (%[e10])\n\t"
                 "fstpt (%[e00])\n\t"
                 "fstpt (%[e01])\n\t"
                 "fstp %%st(0)\n\t"
                 "fstpt (%[e11])\n"
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [e00] "r"(e00), [e01] "r"(e01), [e10] "r"(e10), [e11] "r"(e11)
                 : DMATRIX_X87_CLOBBERS);
}

// Below the diagonal (j > k, count = k), with pivot k p0 = w(k, k), a = w(k, k+1) and pivot k+1
// p1 = w(k+1, k+1): factors r0 = e00 / p0, r1 = e10 / p0 into e00, e10; step k on column k+1,
// e01 = e01 - r0*a, e11 = e11 - r1*a; then its factors e01 / p1, e11 / p1 into e01, e11.
void LowerBlock(const long double* r0, const long double* r1, const Pieces* u, std::int64_t count,
                const long double* p0, const long double* a, const long double* p1,
                long double* e00, long double* e01, long double* e10, long double* e11) {
    asm volatile(DMATRIX_LOAD_AND_UPDATE_BLOCK
                 "fldt (%[p0])\n\t"
                 "fdivr %%st, %%st(1)\n\t"  /* v00 = v00 / p0 (r0) */
                 "fdivrp %%st, %%st(3)\n\t" /* v10 = v10 / p0 (r1); r0 v01 r1 v11 */
                 "fldt (%[a])\n\t"
                 "fld %%st(0)\n\t"
                 "fmul %%st(2), %%st\n\t"   /* a*r0 a r0 v01 r1 v11 */
                 "fsubrp %%st, %%st(3)\n\t" /* v01 = v01 - r0*a; a r0 v01 r1 v11 */
                 "fmul %%st(3), %%st\n\t"   /* a*r1 r0 v01 r1 v11 */
                 "fsubrp %%st, %%st(4)\n\t" /* v11 = v11 - r1*a; r0 v01 r1 v11 */
                 "fstpt (%[e00])\n\t"
                 "fldt (%[p1])\n\t"
                 "fdivr %%st, %%st(1)\n\t"  /* v01 = v01 / p1 */
                 "fdivrp %%st, %%st(3)\n\t" /* v11 = v11 / p1; v01 r1 v11 */
                 "fstpt (%[e01])\n\t"
                 "fstpt (%[e10])\n\t"
                 "fstpt (%[e11])\n"
                 : [x0] "+r"(r0), [x1] "+r"(r1), [y] "+r"(u), [n] "+r"(count)
                 : [p0] "r"(p0), [a] "r"(a), [p1] "r"(p1), [e00] "r"(e00), [e01] "r"(e01),
                   [e10] "r"(e10), [e11] "r"(e11)
                 : DMATRIX_X87_CLOBBERS);
}

#undef DMATRIX_BLOCK_STEP
#undef DMATRIX_ELIMINATION_STEPS
#undef DMATRIX_X87_CLOBBERS

long double PlainElement(const long double* const* a, const long double* const* b, std::int32_t i,
                         std::int32_t j, std::int32_t inner) {
    long double s = 0;
    for (std::int32_t k = 0; k < inner; ++k) s = a[i][k] * b[k][j] + s;
    return s;
}

// Split copies of b's column pairs: pair q, step k at [(q * inner + k) * 2], two Pieces.
// Per thread, like the work pool: threads that multiply at once each fill their own.
thread_local Pieces gSplitColumns[kMaxFast / 2 * kMaxFast * 2];

bool FastMultiply(const long double* const* a, const long double* const* b, long double* const* p,
                  std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    if (inner < 1 || inner > kMaxFast || cols > kMaxFast) return false;
    const std::int32_t pairs = cols / 2;
    for (std::int32_t q = 0; q < pairs; ++q) {
        Pieces* y = gSplitColumns + static_cast<std::ptrdiff_t>(q) * inner * 2;
        for (std::int32_t k = 0; k < inner; ++k) {
            if (!SplitExactly(b[k][2 * q], y[2 * k]) ||
                !SplitExactly(b[k][2 * q + 1], y[2 * k + 1]))
                return false;
        }
    }
    // Only b's pairs need the split range, for their rebuild to be exact. a is loaded whole and
    // b's odd last column goes down the plain loop, so any value of theirs, NaNs, infinities,
    // denormals and unnormals included, meets the very operations of the plain loop. What the
    // blocks change is the operand order of additions (v + p where the loop forms p + s) and
    // of some products: on the x87 unit both commute bit for bit for every pair of encodings,
    // NaN against NaN too (the larger significand wins, the positive sign on a tie), which
    // the exactness suite checks on the unit itself.

    std::int32_t i = 0;
    for (; i + 1 < rows; i += 2) {
        long double* p0 = p[i];
        long double* p1 = p[i + 1];
        for (std::int32_t q = 0; q < pairs; ++q) {
            const std::int32_t j = 2 * q;
            const Pieces* y = gSplitColumns + static_cast<std::ptrdiff_t>(q) * inner * 2;
            ProductBlock(a[i], a[i + 1], y, inner, p0 + j, p0 + j + 1, p1 + j, p1 + j + 1);
        }
        if (cols % 2 != 0) {
            p0[cols - 1] = PlainElement(a, b, i, cols - 1, inner);
            p1[cols - 1] = PlainElement(a, b, i + 1, cols - 1, inner);
        }
    }
    if (i < rows)
        for (std::int32_t j = 0; j < cols; ++j) p[i][j] = PlainElement(a, b, i, j, inner);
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
// some later pivot, and so d, non-finite: a finite d rules them all out. The split pieces are
// exact for every value of the split range, checked at the end over all split values. False
// when either check fails: the caller then starts over on the plain loop.
bool FastElimination(long double* const* w, std::int32_t n, long double& d) {
    for (std::int32_t k = 0; k < n; k += 2) {
        Pieces* u = gSplitPivotRows + static_cast<std::ptrdiff_t>(k / 2) * kMaxFast * 2;
        for (std::int32_t j = 0; j < n; j += 2) {
            long double* w0 = w[j];
            long double* w1 = w[j + 1];
            long double* e00 = w0 + k;
            long double* e01 = w0 + k + 1;
            long double* e10 = w1 + k;
            long double* e11 = w1 + k + 1;
            if (j < k) UpperBlock(w0, w1, u, j, w1 + j, u + 2 * j, e00, e01, e10, e11);
            else if (j == k) DiagonalBlock(w0, w1, u, k, e00, e01, e10, e11);
            else
                LowerBlock(w0, w1, u, k, w[k] + k, w[k] + k + 1, w[k + 1] + k + 1, e00, e01, e10,
                           e11);
        }
    }
    long double product = 1;
    for (std::int32_t i = 0; i < n; ++i) product = product * w[i][i];
    if (!IsFinite(product)) return false;
    for (std::int32_t k = 2; k < n; k += 2)
        for (std::int32_t i = 0; i < k; ++i)
            if (!InSplitRange(w[i][k]) || !InSplitRange(w[i][k + 1])) return false;
    d = product;
    return true;
}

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

void PlainMultiply(const long double* const* a, const long double* const* b, long double* const* p,
                   std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j) p[i][j] = PlainElement(a, b, i, j, inner);
}

void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    if (!FastMultiply(a, b, p, rows, inner, cols)) PlainMultiply(a, b, p, rows, inner, cols);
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
    CopyRows(source, w, n);
    if (n % 2 == 0 && n <= kMaxFast) {
        long double d = 0;
        if (FastElimination(w, n, d)) return d;
        CopyRows(source, w, n);
    }
    return PlainEliminationDeterminant(w, n);
}
}  // namespace old_kernels
