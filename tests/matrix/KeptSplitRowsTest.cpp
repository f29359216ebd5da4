// Rows kept split as a stream draws them (dmatrix::kernels::KeepSplitRow, in a KeptRowsScope):
// the pieces are a cache of the rows' values, so whatever happens to a row after it was kept,
// every product must still be the literal oracle's on all ten bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "matrix/Kernels.h"
#include "oracle/LiteralOracle.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"

using oracle::Matrix;

namespace {
// Rows of the right factor as the stream holds them: each its own allocation, kept in order
// (unless `keep` is false: then the caller keeps them).
class KeptRows {
public:
    KeptRows(std::size_t count, std::size_t cols, std::uint64_t seed, bool keep = true)
        : values_(testsupport::RandomMatrix(count, cols, seed)) {
        for (std::size_t k = 0; k < count; ++k) {
            rows_.push_back(std::make_unique<long double[]>(cols));
            for (std::size_t j = 0; j < cols; ++j) rows_[k][j] = values_[k][j];
            if (keep) Keep(k);
        }
    }

    void Keep(std::size_t k) {
        dmatrix::kernels::KeepSplitRow(rows_[k].get(), static_cast<std::int32_t>(Cols()));
    }
    void Write(std::size_t k, std::size_t j, long double v) { rows_[k][j] = values_[k][j] = v; }
    // One bit of element (k, j)'s ten bytes flipped in place: bit 0 is the significand's
    // lowest, bit 79 the sign.
    void FlipBit(std::size_t k, std::size_t j, int bit) {
        unsigned char bytes[sizeof(long double)];
        std::memcpy(bytes, &rows_[k][j], sizeof bytes);
        bytes[bit / 8] = static_cast<unsigned char>(bytes[bit / 8] ^ (1u << (bit % 8)));
        std::memcpy(&rows_[k][j], bytes, sizeof bytes);
        values_[k][j] = rows_[k][j];
    }
    // Row k moves to a new allocation holding other values; the old one is released.
    void Replace(std::size_t k, std::uint64_t seed) {
        values_[k] = testsupport::RandomMatrix(1, Cols(), seed)[0];
        auto row = std::make_unique<long double[]>(Cols());
        for (std::size_t j = 0; j < Cols(); ++j) row[j] = values_[k][j];
        rows_[k] = std::move(row);
    }

    // The rows first..first+count-1 as a right factor, its row table and its values.
    std::vector<const long double*> Table(std::size_t first, std::size_t count) const {
        std::vector<const long double*> table;
        for (std::size_t k = first; k < first + count; ++k) table.push_back(rows_[k].get());
        return table;
    }
    Matrix Values(std::size_t first, std::size_t count) const {
        return Matrix(values_.begin() + static_cast<std::ptrdiff_t>(first),
                      values_.begin() + static_cast<std::ptrdiff_t>(first + count));
    }
    std::size_t Cols() const { return values_[0].size(); }

private:
    Matrix values_;
    std::vector<std::unique_ptr<long double[]>> rows_;
};

// a (rows x b's height) times the rows of `table`, against the oracle on the same values.
::testing::AssertionResult ProductIsTheOracles(const Matrix& a,
                                               const std::vector<const long double*>& table,
                                               const Matrix& b) {
    std::vector<const long double*> left;
    for (const auto& row : a) left.push_back(row.data());
    Matrix p(a.size(), std::vector<long double>(b[0].size()));
    std::vector<long double*> product;
    for (auto& row : p) product.push_back(row.data());
    dmatrix::kernels::Multiply(
        left.data(), table.data(), product.data(), static_cast<std::int32_t>(a.size()),
        static_cast<std::int32_t>(table.size()), static_cast<std::int32_t>(b[0].size()));
    const Matrix expected = oracle::Product(a, b);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < p[i].size(); ++j)
            if (!testsupport::SameBits(p[i][j], expected[i][j]))
                return ::testing::AssertionFailure()
                       << "element " << i << ", " << j << ": "
                       << testsupport::SameBits(p[i][j], expected[i][j]).message();
    return ::testing::AssertionSuccess();
}

constexpr std::size_t kRows = 12;
constexpr std::size_t kCols = 8;

// What may happen to kept rows 2..9 (the right factor) between the keeping and the product.
struct Change {
    const char* what;
    std::function<void(KeptRows&)> apply;
};

const Change kChanges[] = {
    {"nothing: the kept pieces are read", [](KeptRows&) {}},
    {"a value written in place", [](KeptRows& r) { r.Write(5, 3, 0.75L); }},
    {"the first row's value written in place", [](KeptRows& r) { r.Write(2, 0, 0.125L); }},
    {"the lowest significand bit of a value flipped in place",
     [](KeptRows& r) { r.FlipBit(7, 6, 0); }},
    {"the sign of a value flipped in place", [](KeptRows& r) { r.FlipBit(8, 4, 79); }},
    {"a value outside the split range written in place",
     [](KeptRows& r) { r.Write(4, 1, std::ldexp(1.0L, -1000)); }},
    {"an infinity written in place",
     [](KeptRows& r) { r.Write(9, 7, std::numeric_limits<long double>::infinity()); }},
    {"a value outside the split range kept with its row",
     [](KeptRows& r) {
         r.Write(6, 2, std::ldexp(1.0L, 2000));
         r.Keep(6);
     }},
    {"a row replaced by another allocation", [](KeptRows& r) { r.Replace(3, 99); }},
    {"a row replaced and the new one kept out of order",
     [](KeptRows& r) {
         r.Replace(8, 98);
         r.Keep(8);
     }},
    {"the rows kept again from the middle on",
     [](KeptRows& r) {
         for (std::size_t k = 6; k < kRows; ++k) r.Keep(k);
     }},
};

// Every test keeps its rows in a scope of its own, as a run does.
class KeptSplitRows : public ::testing::Test {
    dmatrix::kernels::KeptRowsScope scope_;
};

TEST_F(KeptSplitRows, ProductMatchesTheOracleWhateverHappenedToTheRows) {
    const Matrix a = testsupport::RandomMatrix(6, 8, 5);
    for (const Change& change : kChanges) {
        KeptRows rows(kRows, kCols, 7);
        change.apply(rows);
        EXPECT_TRUE(ProductIsTheOracles(a, rows.Table(2, 8), rows.Values(2, 8))) << change.what;
    }
}

TEST_F(KeptSplitRows, RightFactorsThatAreNotAWindowOfTheKeptRows) {
    KeptRows rows(kRows, kCols, 11);
    const Matrix a = testsupport::RandomMatrix(5, 4, 12);
    // Kept rows in another order: the same rows, read backwards.
    std::vector<const long double*> backwards = rows.Table(0, 4);
    std::reverse(backwards.begin(), backwards.end());
    Matrix backwardValues = rows.Values(0, 4);
    std::reverse(backwardValues.begin(), backwardValues.end());
    EXPECT_TRUE(ProductIsTheOracles(a, backwards, backwardValues)) << "kept rows backwards";
    // The same values in rows that were never kept (a copy of the kept window).
    Matrix copy = rows.Values(3, 4);
    std::vector<const long double*> copyTable;
    for (const auto& row : copy) copyTable.push_back(row.data());
    EXPECT_TRUE(ProductIsTheOracles(a, copyTable, copy)) << "a copy of kept rows";
    // A window that runs past the last kept row into one that was never kept.
    KeptRows older(4, kCols, 13);
    std::vector<const long double*> mixed = rows.Table(kRows - 2, 2);
    const auto more = older.Table(0, 2);
    mixed.insert(mixed.end(), more.begin(), more.end());
    Matrix mixedValues = rows.Values(kRows - 2, 2);
    const Matrix moreValues = older.Values(0, 2);
    mixedValues.insert(mixedValues.end(), moreValues.begin(), moreValues.end());
    EXPECT_TRUE(ProductIsTheOracles(a, mixed, mixedValues)) << "kept rows, then others";
}

TEST_F(KeptSplitRows, RowsOfAnotherLengthOrKeptElsewhere) {
    KeptRows rows(kRows, kCols, 21);
    // Rows of six columns kept after those of eight: the eight-column rows are still right.
    KeptRows narrow(6, 6, 22);
    const Matrix a = testsupport::RandomMatrix(4, 6, 23);
    EXPECT_TRUE(ProductIsTheOracles(a, rows.Table(1, 6), rows.Values(1, 6)));
    EXPECT_TRUE(ProductIsTheOracles(a, narrow.Table(0, 6), narrow.Values(0, 6)));
    // Rows kept by another thread (in its own scope, ended with it), multiplied on this one.
    std::unique_ptr<KeptRows> elsewhere;
    std::thread([&] {
        const dmatrix::kernels::KeptRowsScope scope;
        elsewhere = std::make_unique<KeptRows>(kRows, kCols, 24);
    }).join();
    EXPECT_TRUE(ProductIsTheOracles(a, elsewhere->Table(3, 6), elsewhere->Values(3, 6)));
    // Rows kept through an inner scope (into the outer one) after the rows above.
    std::unique_ptr<KeptRows> inner;
    {
        const dmatrix::kernels::KeptRowsScope scope;
        inner = std::make_unique<KeptRows>(kRows, kCols, 25);
    }
    inner->Write(4, 4, 0.5L);
    EXPECT_TRUE(ProductIsTheOracles(a, inner->Table(2, 6), inner->Values(2, 6)));
    EXPECT_TRUE(ProductIsTheOracles(a, narrow.Table(0, 6), narrow.Values(0, 6)));
}

// As a stream: each row kept as it comes, then the window that ends with it, for longer than
// the 64 rows kept at once, so that windows start at every place of the ring and wrap round
// it; windows as high as the ring too.
TEST_F(KeptSplitRows, WindowsSlidingThroughAStreamLongerThanTheRowsKept) {
    constexpr std::size_t kStream = 200;
    for (std::size_t height : {std::size_t{5}, std::size_t{50}, std::size_t{64}}) {
        KeptRows rows(kStream, 6, 31 + height, false);
        const Matrix a = testsupport::RandomMatrix(3, height, 32);
        for (std::size_t k = 0; k < kStream; ++k) {
            rows.Keep(k);
            if (k + 1 < height) continue;
            const std::size_t first = k + 1 - height;
            ASSERT_TRUE(
                ProductIsTheOracles(a, rows.Table(first, height), rows.Values(first, height)))
                << "window of " << height << " rows from row " << first;
        }
    }
}
}  // namespace
