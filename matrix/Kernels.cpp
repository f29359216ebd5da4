#include "matrix/Kernels.h"

namespace dmatrix_kernels {
void Multiply(const long double* const* a, const long double* const* b, long double* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < cols; ++j) {
            long double s = 0;
            for (std::int32_t k = 0; k < inner; ++k) s = a[i][k] * b[k][j] + s;
            p[i][j] = s;
        }
    }
}

namespace {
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

long double EliminationDeterminant(long double* const* w, std::int32_t n) {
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
}  // namespace dmatrix_kernels
