#include "matrix/PortableKernels.h"

#include <cstddef>
#include <vector>

#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"

namespace portable_kernels {
namespace {
using vcl::float80::Bits;
using vcl::float80::BitsAt;
using vcl::float80::IsSafeFactor;
using vcl::float80::StoreBits;

constexpr Bits kZero{};
constexpr Bits kOne = vcl::float80::FromInteger(1);

// The scratch of each call is its own (threads multiply at once): a thread_local with a
// destructor is not safe here, since MinGW's runtime can run it after the thread's storage is
// gone, and a few allocations a step cost nothing beside the arithmetic.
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

namespace {
using vcl::float80::Magnitude;

// One element of the product over positive safe factors, from the unpacked row and column.
// The first term is the product itself, as 0 + p is p for every product of safe factors.
// (Several columns side by side, to overlap their chains of additions, measured no faster:
// the step is bound by its integer work, not by the chain.)
Bits SafeDotProduct(const Magnitude* row, const Magnitude* column, std::size_t inner) {
    Magnitude s = vcl::float80::MultiplyPositiveSafeFactors(row[0], column[0]);
    for (std::size_t k = 1; k < inner; ++k)
        s = vcl::float80::AddProductOfPositiveSafeFactors(s, row[k], column[k]);
    return vcl::float80::BitsOf(s);
}

Bits DotProduct(const Bits* row, const Bits* column, std::size_t inner) {
    Bits s = kZero;
    for (std::size_t k = 0; k < inner; ++k)
        s = vcl::float80::Add(vcl::float80::Multiply(row[k], column[k]), s);
    return s;
}

// The product when every factor is a positive safe factor, on unpacked values throughout.
void SafeMultiply(const std::vector<Bits>& columns, const Extended* const* a, Extended* const* p,
                  std::size_t rows, std::size_t inner, std::size_t cols) {
    std::vector<Magnitude> unpackedColumns(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        unpackedColumns[i] = vcl::float80::MagnitudeOf(columns[i]);
    std::vector<Magnitude> row(inner);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t k = 0; k < inner; ++k)
            row[k] = vcl::float80::MagnitudeOf(BitsAt(&a[i][k]));
        for (std::size_t j = 0; j < cols; ++j)
            StoreBits(&p[i][j],
                      SafeDotProduct(row.data(), unpackedColumns.data() + j * inner, inner));
    }
}
}  // namespace

void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    const auto stride = static_cast<std::size_t>(inner);
    const auto width = static_cast<std::size_t>(cols);
    // Columns of b as images, one column contiguous.
    std::vector<Bits> columns(stride * width);
    for (std::int32_t k = 0; k < inner; ++k)
        for (std::int32_t j = 0; j < cols; ++j)
            columns[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k)] =
                BitsAt(&b[k][j]);
    if (inner >= 1 && inner <= kMostSafeTerms && AllPositiveSafeFactors(columns, a, rows, inner)) {
        SafeMultiply(columns, a, p, static_cast<std::size_t>(rows), stride, width);
        return;
    }
    std::vector<Bits> row(stride);
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t k = 0; k < inner; ++k)
            row[static_cast<std::size_t>(k)] = BitsAt(&a[i][k]);
        for (std::size_t j = 0; j < width; ++j)
            StoreBits(&p[i][j], DotProduct(row.data(), columns.data() + j * stride, stride));
    }
}

Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n) {
    // The working matrix as unpacked fields rather than ten-byte images; w is not needed.
    static_cast<void>(w);
    const auto size = static_cast<std::size_t>(n);
    std::vector<Bits> working(size * size);  // row after row
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t k = 0; k < size; ++k) working[i * size + k] = BitsAt(&source[i][k]);
    const auto at = [&](std::int32_t i) {
        return working.data() + static_cast<std::size_t>(i) * size;
    };
    using vcl::float80::Equal;
    Bits d = kOne;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        Bits* const wi = at(i);
        if (Equal(wi[i], kZero)) {
            // A zero pivot borrows the first lower row with a non-zero entry in its column.
            std::int32_t j = i + 1;
            while (j < n && Equal(at(j)[i], kZero)) ++j;
            if (j == n) return vcl::float80::FromBits(kZero);
            const Bits* const wj = at(j);
            for (std::int32_t k = i; k < n; ++k) wi[k] = vcl::float80::Add(wi[k], wj[k]);
        }
        const vcl::float80::Divisor pivot = vcl::float80::PrepareDivisor(wi[i]);
        d = vcl::float80::Multiply(d, wi[i]);
        // The pivot row's live values, checked once: with safe factors on both sides the
        // products need no checks.
        bool safeRow = true;
        for (std::int32_t k = i + 1; k < n; ++k) safeRow = safeRow && IsSafeFactor(wi[k]);
        for (std::int32_t j = i + 1; j < n; ++j) {
            Bits* const wj = at(j);
            const Bits r = vcl::float80::DivideBy(wj[i], pivot);
            if (safeRow && IsSafeFactor(r)) {
                for (std::int32_t k = i + 1; k < n; ++k)
                    wj[k] = vcl::float80::SubtractProductOfSafeFactors(wj[k], r, wi[k]);
            } else {
                for (std::int32_t k = i + 1; k < n; ++k)
                    wj[k] = vcl::float80::Subtract(wj[k], vcl::float80::Multiply(r, wi[k]));
            }
        }
    }
    return vcl::float80::FromBits(vcl::float80::Multiply(d, at(n - 1)[n - 1]));
}
}  // namespace portable_kernels
