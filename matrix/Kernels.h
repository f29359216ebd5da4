#pragma once
// The two loops every compute step spends its time in. Each keeps a fixed order of rounded
// 80-bit operations, which fixes every result bit for bit: the fast forms below change only
// where values sit (registers, split copies) and which dead work is skipped, never the
// operations an element that can reach a result goes through.
#include <cstdint>

#include "vcl/core/float80/Extended.h"

// The fast forms below are x87 code written for x86-64: a 16-byte long double, and pointers
// to more elements than 32-bit x86 has registers for. There (a 12-byte long double) the
// plain loops compute, with the same results.
#if STREAMDET_X87 && defined(__x86_64__)
#define DMATRIX_X87_BLOCKS 1
#else
#define DMATRIX_X87_BLOCKS 0
#endif

namespace dmatrix::kernels {
// p(i, j) = a(i, 0)*b(0, j) + ... + a(i, inner-1)*b(inner-1, j): s starts at 0 and, for k
// ascending, s = round(round(a(i, k) * b(k, j)) + s). Rows are passed as row-pointer tables;
// a and b may be the same matrix, p is distinct from both.
//
// Fast when every element of b's column pairs is zero or a normal value of exponent
// -959..1022: 2 x 2 register blocks, b loaded in two exact double pieces, taken from the rows
// kept split (KeepSplitRow) when b's rows are those, or split here. Any other value of b sends
// the whole product down the plain loop.
void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols);

#if DMATRIX_X87_BLOCKS
class SplitRowCache;

// While one exists, the rows kept on this thread (KeepSplitRow) are kept in it, for the
// products on this thread; it releases them when it ends. A scope made inside another one
// keeps its rows in the outer one, so that a thread that streams one run after another (the
// parallel engine's, a chunk at a time) keeps its rows in the same place, once. A stream's run
// holds one, and so does each thread of the engine. Short of memory it keeps nothing, and the
// products split their right factors as without it.
class KeptRowsScope {
public:
    KeptRowsScope();
    ~KeptRowsScope();
    KeptRowsScope(const KeptRowsScope&) = delete;
    KeptRowsScope& operator=(const KeptRowsScope&) = delete;

private:
    SplitRowCache* rows_ = nullptr;  // null inside another scope
};

// Splits a row that was just filled (cols elements) and keeps its pieces with it, in this
// thread's KeptRowsScope (none: nothing is kept), for the products on this thread whose right
// factor takes it in: a stream's row serves the windows of many steps and is split only once.
// The pieces are a cache of the row's values: a product uses them only for rows kept one after
// another, in that order, whose values are still the very bytes they were split from (a row
// written since, replaced, or whose address now holds another row is split anew). The latest
// 64 rows of one length are kept.
void KeepSplitRow(const long double* row, std::int32_t cols);
#else
// Without the fast forms (the portable kernels split nothing) a scope and a kept row do nothing.
class KeptRowsScope {
public:
    KeptRowsScope() {}
};
inline void KeepSplitRow(const Extended*, std::int32_t) {}
#endif

// Gaussian elimination without row exchanges of the n x n matrix `source` (n >= 1), worked on
// in the rows w (source is not touched), and the product of the pivots: d = 1; for each pivot
// i < n-1, a zero pivot first gets the first lower row with a non-zero entry in column i added
// to its whole row (none: the result is 0); d = d * w(i, i); each lower row j: r = w(j, i) /
// w(i, i), w(j, k) = w(j, k) - r * w(i, k) for every k. Finally d = d * w(n-1, n-1).
//
// Fast for even n up to 64 as long as no pivot is zero, every value met stays finite and the
// unit raises no underflow or overflow (then every split of a pivot-row value into two doubles
// is exact); otherwise it starts again from source on the plain loop. It clears the unit's
// sticky exception flags. What w holds afterwards is unspecified: only d is the result.
long double EliminationDeterminant(const long double* const* source, long double* const* w,
                                   std::int32_t n);

// The plain loops, literally in the order stated above: the fall-back paths of the two
// kernels, public so that tests and benchmarks can set them side by side.
void PlainMultiply(const long double* const* a, const long double* const* b, long double* const* p,
                   std::int32_t rows, std::int32_t inner, std::int32_t cols);
long double PlainEliminationDeterminant(long double* const* w, std::int32_t n);
}  // namespace dmatrix::kernels
