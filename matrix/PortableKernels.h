#pragma once
// The product and the elimination of Kernels.h over the portable arithmetic: the same
// operations on the same values in the same order, so the same bits, on any processor. The
// elements are read and written as their ten-byte images.
#include <cstdint>

#include "vcl/core/float80/Extended.h"

namespace dmatrix::portable {
// The code the kernels run: the scalar code, on any processor, or several elements side by side
// in vector lanes where they are the faster: on x86-64 processors of the third level (AVX2 and
// the rest of x86-64-v3) the product's sums four at a time and the elimination's steps eight
// elements of a row at a time; on 64-bit ARM (NEON) the elimination's steps so, the product
// scalar. Both give the same bits.
enum class Code { kScalar, kLanes };

// Whether this build and this processor run `code` (kScalar everywhere).
bool Runs(Code code);

// p(i, j) = s after s = 0 and, for k ascending, s = round(round(a(i, k) * b(k, j)) + s).
// a and b may be the same matrix, p is distinct from both. The fastest code this processor
// runs, or `code`, which it must run.
void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols);
void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols, Code code);

// Gaussian elimination without row exchanges of the n x n `source` (n >= 1, not touched),
// and the product of the pivots, as dmatrix::kernels::EliminationDeterminant states it. The
// steps on columns at or left of the pivot in the rows below it cannot reach the result and
// are skipped. The working values stay unpacked in a scratch of the thread's own, so the rows
// w (the x87 kernel's working rows) are not written; what they hold afterwards is unspecified.
// The fastest code this processor runs, or `code`, which it must run.
Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n);
Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n,
                                Code code);
}  // namespace dmatrix::portable
