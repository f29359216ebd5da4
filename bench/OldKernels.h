#pragma once
// The kernels of commit 0c8919b (bench/OldKernels.cpp): the right factor split again for every
// product, the blocks and the elimination as they were then.
#include <cstdint>

namespace old_kernels {
void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols);
long double EliminationDeterminant(const long double* const* source, long double* const* w,
                                   std::int32_t n);
}  // namespace old_kernels
