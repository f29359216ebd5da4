#include "matrix/PortableKernels.h"

#include <cstring>
#include <vector>

#include "vcl/core/ExtendedArithmetic.h"
#include "vcl/core/Float80.h"

namespace portable_kernels {
namespace {
using vcl::float80::Bits;
using vcl::float80::BitsOf;
using vcl::float80::FromBits;

constexpr Bits kZero{};
constexpr Bits kOne = vcl::float80::FromInteger(1);

// Columns of b as images, one column contiguous, per thread (threads multiply at once).
thread_local std::vector<Bits> gColumns;
}  // namespace

void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    const auto stride = static_cast<std::size_t>(inner);
    gColumns.resize(stride * static_cast<std::size_t>(cols));
    for (std::int32_t k = 0; k < inner; ++k)
        for (std::int32_t j = 0; j < cols; ++j)
            gColumns[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k)] =
                BitsOf(b[k][j]);
    std::vector<Bits> row(stride);
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t k = 0; k < inner; ++k) row[static_cast<std::size_t>(k)] = BitsOf(a[i][k]);
        for (std::int32_t j = 0; j < cols; ++j) {
            const Bits* column = gColumns.data() + static_cast<std::size_t>(j) * stride;
            Bits s = kZero;
            for (std::size_t k = 0; k < stride; ++k)
                s = vcl::float80::Add(vcl::float80::Multiply(row[k], column[k]), s);
            p[i][j] = FromBits(s);
        }
    }
}

Extended EliminationDeterminant(const Extended* const* source, Extended* const* w,
                                std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i)
        std::memcpy(w[i], source[i], sizeof(Extended) * static_cast<std::size_t>(n));
    const auto at = [w](std::int32_t i, std::int32_t k) { return BitsOf(w[i][k]); };
    const auto set = [w](std::int32_t i, std::int32_t k, Bits v) { w[i][k] = FromBits(v); };
    using vcl::float80::Equal;
    Bits d = kOne;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        if (Equal(at(i, i), kZero)) {
            // A zero pivot borrows the first lower row with a non-zero entry in its column.
            std::int32_t j = i + 1;
            while (j < n && Equal(at(j, i), kZero)) ++j;
            if (j == n) return FromBits(kZero);
            for (std::int32_t k = i; k < n; ++k) set(i, k, vcl::float80::Add(at(i, k), at(j, k)));
        }
        const Bits pivot = at(i, i);
        d = vcl::float80::Multiply(d, pivot);
        for (std::int32_t j = i + 1; j < n; ++j) {
            const Bits r = vcl::float80::Divide(at(j, i), pivot);
            for (std::int32_t k = i + 1; k < n; ++k)
                set(j, k, vcl::float80::Subtract(at(j, k), vcl::float80::Multiply(r, at(i, k))));
        }
    }
    return FromBits(vcl::float80::Multiply(d, at(n - 1, n - 1)));
}
}  // namespace portable_kernels
