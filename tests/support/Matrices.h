#pragma once
// Moving values between the library's records and the oracle's plain matrices.
#include <cstdint>
#include <random>

#include "matrix/Dmatrix.h"
#include "oracle/LiteralOracle.h"

namespace testsupport {
// A record that owns a copy of m (RowCount = Rows, table of exactly Rows entries).
inline DMatrix MakeMatrix(const oracle::Matrix& m) {
    const auto rows = static_cast<std::int32_t>(m.size());
    const auto cols = rows == 0 ? 0 : static_cast<std::int32_t>(m[0].size());
    DMatrix x;
    x.Init(rows, cols, rows, rows);
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j)
            x.Row[i][j] = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return x;
}

// The window of x, read through the window rule.
inline oracle::Matrix WindowOf(const DMatrix& x) {
    oracle::Matrix m(static_cast<std::size_t>(x.Rows),
                     std::vector<Extended>(static_cast<std::size_t>(x.Cols)));
    for (std::int32_t i = 0; i < x.Rows; ++i)
        for (std::int32_t j = 0; j < x.Cols; ++j)
            m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = x.At(i, j);
    return m;
}

// Values in (0, 1] like the stream's, from a fixed seed.
inline oracle::Matrix RandomMatrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::uniform_int_distribution<int> draw(1, 32767);
    oracle::Matrix m(rows, std::vector<Extended>(cols));
    for (auto& row : m)
        for (auto& v : row) v = Extended(draw(engine)) / Extended(32767);
    return m;
}
}  // namespace testsupport
