#include "matrix/PortableKernels.h"

#include <cstring>
#include <vector>

#include "vcl/core/ExtendedArithmetic.h"
#include "vcl/core/Float80.h"

namespace portable_kernels {
namespace {
using vcl::float80::Bits;
using vcl::float80::BitsAt;
using vcl::float80::IsSafeFactor;
using vcl::float80::MultiplySafeFactors;
using vcl::float80::StoreBits;

constexpr Bits kZero{};
constexpr Bits kOne = vcl::float80::FromInteger(1);

// Columns of b as images, one column contiguous, per thread (threads multiply at once).
thread_local std::vector<Bits> gColumns;
}  // namespace

namespace {
// Every element of the first `rows` x `inner` of a and of b's `inner` x `cols` a positive
// safe factor (as the stream's windows are): then no operation of the product needs its
// checks.
bool AllPositiveSafeFactors(const std::vector<Bits>& columns, const Extended* const* a,
                            std::int32_t rows, std::int32_t inner) {
    for (const Bits v : columns)
        if (!vcl::float80::IsPositiveSafeFactor(v)) return false;
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t k = 0; k < inner; ++k)
            if (!vcl::float80::IsPositiveSafeFactor(BitsAt(&a[i][k]))) return false;
    return true;
}

constexpr std::int32_t kMostSafeTerms = 1024;
}  // namespace

void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    const auto stride = static_cast<std::size_t>(inner);
    gColumns.resize(stride * static_cast<std::size_t>(cols));
    for (std::int32_t k = 0; k < inner; ++k)
        for (std::int32_t j = 0; j < cols; ++j)
            gColumns[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k)] =
                BitsAt(&b[k][j]);
    // The first term is the product itself: 0 + p is p for every product of safe factors.
    const bool safe =
        inner >= 1 && inner <= kMostSafeTerms && AllPositiveSafeFactors(gColumns, a, rows, inner);
    std::vector<Bits> row(stride);
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t k = 0; k < inner; ++k)
            row[static_cast<std::size_t>(k)] = BitsAt(&a[i][k]);
        for (std::int32_t j = 0; j < cols; ++j) {
            const Bits* column = gColumns.data() + static_cast<std::size_t>(j) * stride;
            Bits s = kZero;
            if (safe) {
                s = vcl::float80::MultiplySafeFactors(row[0], column[0]);
                for (std::size_t k = 1; k < stride; ++k)
                    s = vcl::float80::AddProductOfSafeFactors(s, row[k], column[k]);
            } else {
                for (std::size_t k = 0; k < stride; ++k)
                    s = vcl::float80::Add(vcl::float80::Multiply(row[k], column[k]), s);
            }
            StoreBits(&p[i][j], s);
        }
    }
}

Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i)
        std::memcpy(w[i], source[i], sizeof(Extended) * static_cast<std::size_t>(n));
    const auto at = [w](std::int32_t i, std::int32_t k) { return BitsAt(&w[i][k]); };
    const auto set = [w](std::int32_t i, std::int32_t k, Bits v) { StoreBits(&w[i][k], v); };
    using vcl::float80::Equal;
    Bits d = kOne;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        if (Equal(at(i, i), kZero)) {
            // A zero pivot borrows the first lower row with a non-zero entry in its column.
            std::int32_t j = i + 1;
            while (j < n && Equal(at(j, i), kZero)) ++j;
            if (j == n) return vcl::float80::FromBits(kZero);
            for (std::int32_t k = i; k < n; ++k) set(i, k, vcl::float80::Add(at(i, k), at(j, k)));
        }
        const Bits pivot = at(i, i);
        d = vcl::float80::Multiply(d, pivot);
        // The pivot row's live values, checked once: with safe factors on both sides the
        // products need no checks.
        bool safeRow = true;
        for (std::int32_t k = i + 1; k < n; ++k) safeRow = safeRow && IsSafeFactor(at(i, k));
        for (std::int32_t j = i + 1; j < n; ++j) {
            const Bits r = vcl::float80::Divide(at(j, i), pivot);
            if (safeRow && IsSafeFactor(r)) {
                for (std::int32_t k = i + 1; k < n; ++k)
                    set(j, k, vcl::float80::Subtract(at(j, k), MultiplySafeFactors(r, at(i, k))));
            } else {
                for (std::int32_t k = i + 1; k < n; ++k)
                    set(j, k,
                        vcl::float80::Subtract(at(j, k), vcl::float80::Multiply(r, at(i, k))));
            }
        }
    }
    return vcl::float80::FromBits(vcl::float80::Multiply(d, at(n - 1, n - 1)));
}
}  // namespace portable_kernels
