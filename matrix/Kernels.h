#pragma once
// The two loops every compute step spends its time in. Each keeps a fixed order of rounded
// 80-bit operations, which fixes every result bit for bit.
#include <cstdint>

namespace dmatrix_kernels {
// p(i, j) = a(i, 0)*b(0, j) + ... + a(i, inner-1)*b(inner-1, j): s starts at 0 and, for k
// ascending, s = round(round(a(i, k) * b(k, j)) + s). Rows are passed as row-pointer tables;
// a and b may be the same matrix, p is distinct from both.
void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols);

// Gaussian elimination without row exchanges on the n x n rows w (n >= 1), in place, and the
// product of the pivots: d = 1; for each pivot i < n-1, a zero pivot first gets the first
// lower row with a non-zero entry in column i added to its whole row (none: the result is 0);
// d = d * w(i, i); each lower row j: r = w(j, i) / w(i, i), w(j, k) = w(j, k) - r * w(i, k)
// for every k. Finally d = d * w(n-1, n-1).
long double EliminationDeterminant(long double* const* w, std::int32_t n);
}  // namespace dmatrix_kernels
