#pragma once
// The product and the determinant written out literally, step for step, on plain nested
// vectors: slow, simple and independent of the library, so that the library's every result
// can be checked against it bit for bit.
#include <cstddef>
#include <vector>

#include "vcl/core/float80/Extended.h"

namespace oracle {
using Matrix = std::vector<std::vector<Extended>>;

// s = 0; for k ascending: s = a(i, k) * b(k, j) + s.
inline Matrix Product(const Matrix& a, const Matrix& b) {
    const std::size_t rows = a.size();
    const std::size_t inner = b.size();
    const std::size_t cols = inner == 0 ? 0 : b[0].size();
    Matrix p(rows, std::vector<Extended>(cols));
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            Extended s = 0;
            for (std::size_t k = 0; k < inner; ++k) {
                Extended product = a[i][k] * b[k][j];
                s = product + s;
            }
            p[i][j] = s;
        }
    }
    return p;
}

// Elimination without row exchanges; a zero pivot borrows the first lower row that is
// non-zero in its column, over the whole row; none: 0.
inline Extended Determinant(Matrix w) {
    const std::size_t n = w.size();
    if (n == 0) return 1;
    Extended d = 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (w[i][i] == 0) {
            std::size_t j = i + 1;
            while (j < n && w[j][i] == 0) ++j;
            if (j == n) return 0;
            for (std::size_t k = 0; k < n; ++k) w[i][k] = w[i][k] + w[j][k];
        }
        d = d * w[i][i];
        for (std::size_t j = i + 1; j < n; ++j) {
            Extended r = w[j][i] / w[i][i];
            for (std::size_t k = 0; k < n; ++k) {
                Extended product = r * w[i][k];
                w[j][k] = w[j][k] - product;
            }
        }
    }
    d = d * w[n - 1][n - 1];
    return d;
}
}  // namespace oracle
