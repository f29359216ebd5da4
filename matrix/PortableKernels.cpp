#include "matrix/PortableKernels.h"

#include <bit>
#include <cstddef>
#include <vector>

#include "matrix/PortableEliminationLanes.h"
#include "matrix/PortableSteps.h"
#include "matrix/ProcessorFeatures.h"
#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"
#if defined(STREAMDET_PRODUCT_LANES)
#include "matrix/ProductLanes.h"
#endif

namespace dmatrix::portable {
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

Bits DotProduct(const Bits* row, const Bits* column, std::size_t inner) {
    Bits s = kZero;
    for (std::size_t k = 0; k < inner; ++k)
        s = vcl::float80::Add(vcl::float80::Multiply(row[k], column[k]), s);
    return s;
}

// The product when every factor is a positive safe factor, on unpacked values throughout.
#if defined(__wasm__)
// WebAssembly engines keep few values in registers, and the sums of a whole row would go to
// memory and back at every term: there each element's sum stays in registers through its row
// of a and column of b instead, its terms in the same order (k ascending).
void SafeMultiply(const std::vector<Bits>& columns, const Extended* const* a, Extended* const* p,
                  std::size_t rows, std::size_t inner, std::size_t cols) {
    std::vector<Magnitude> unpackedColumns(columns.size());  // b(k, j) at j * inner + k
    for (std::size_t i = 0; i < columns.size(); ++i)
        unpackedColumns[i] = vcl::float80::MagnitudeOf(columns[i]);
    std::vector<Magnitude> row(inner);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t k = 0; k < inner; ++k)
            row[k] = vcl::float80::MagnitudeOf(BitsAt(&a[i][k]));
        for (std::size_t j = 0; j < cols; ++j) {
            const Magnitude* const column = unpackedColumns.data() + j * inner;
            Magnitude s = vcl::float80::MultiplyPositiveSafeFactors(row[0], column[0]);
            // Walked by pointers rather than by index: fewer values for the engine to keep live
            // (about 4 % faster under Node.js).
            const Magnitude* y = column + 1;
            for (const Magnitude *x = row.data() + 1, *end = row.data() + inner; x != end; ++x, ++y)
                s = vcl::float80::AddProductOfPositiveSafeFactors(s, *x, *y);
            StoreBits(&p[i][j], vcl::float80::BitsOf(s));
        }
    }
}
#else
// Row by row of the result, the sums of all its elements go forward together, one term at a
// time (k ascending, as each element's own order is): a(i, k) stays in registers across the
// row of b, and no sum's chain waits for the one before it.
void SafeMultiply(const std::vector<Bits>& columns, const Extended* const* a, Extended* const* p,
                  std::size_t rows, std::size_t inner, std::size_t cols) {
    std::vector<Magnitude> bRows(columns.size());  // b(k, j) at k * cols + j
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t k = 0; k < inner; ++k)
            bRows[k * cols + j] = vcl::float80::MagnitudeOf(columns[j * inner + k]);
    std::vector<Magnitude> sums(cols);
    for (std::size_t i = 0; i < rows; ++i) {
        const Magnitude first = vcl::float80::MagnitudeOf(BitsAt(&a[i][0]));
        for (std::size_t j = 0; j < cols; ++j)
            sums[j] = vcl::float80::MultiplyPositiveSafeFactors(first, bRows[j]);
        for (std::size_t k = 1; k < inner; ++k) {
            const Magnitude factor = vcl::float80::MagnitudeOf(BitsAt(&a[i][k]));
            const Magnitude* const b = bRows.data() + k * cols;
            for (std::size_t j = 0; j < cols; ++j)
                sums[j] = vcl::float80::AddProductOfPositiveSafeFactors(sums[j], factor, b[j]);
        }
        for (std::size_t j = 0; j < cols; ++j) StoreBits(&p[i][j], vcl::float80::BitsOf(sums[j]));
    }
}
#endif

#if defined(STREAMDET_PRODUCT_LANES)
// The same sums side by side in vector lanes (ProductLanes.cpp): b unpacked once into groups
// of lanes::kGroupWidth columns, the last one filled up with ones (their sums are dropped).
void SafeMultiplyInLanes(const std::vector<Bits>& columns, const Extended* const* a,
                         Extended* const* p, std::size_t rows, std::size_t inner,
                         std::size_t cols) {
    constexpr std::size_t width = lanes::kGroupWidth;
    const std::size_t groups = (cols + width - 1) / width;
    std::vector<std::uint64_t> bSignificands(groups * inner * width, vcl::float80::kIntegerBit);
    std::vector<std::int64_t> bExponents(groups * inner * width, vcl::float80::kExponentBias);
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t k = 0; k < inner; ++k) {
            const Magnitude v = vcl::float80::MagnitudeOf(columns[j * inner + k]);
            const std::size_t at = ((j / width) * inner + k) * width + j % width;
            bSignificands[at] = v.significand;
            bExponents[at] = v.exponent;
        }
    }
    std::vector<std::uint64_t> aSignificands(inner), sumSignificands(groups * width);
    std::vector<std::int64_t> aExponents(inner), sumExponents(groups * width);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t k = 0; k < inner; ++k) {
            const Magnitude v = vcl::float80::MagnitudeOf(BitsAt(&a[i][k]));
            aSignificands[k] = v.significand;
            aExponents[k] = v.exponent - vcl::float80::kExponentBias;
        }
        lanes::SumsOfARow(aSignificands.data(), aExponents.data(), bSignificands.data(),
                          bExponents.data(), inner, groups, sumSignificands.data(),
                          sumExponents.data());
        for (std::size_t j = 0; j < cols; ++j)
            StoreBits(&p[i][j], vcl::float80::BitsOf({sumSignificands[j], sumExponents[j]}));
    }
}
#endif
}  // namespace

bool Runs(Code code) {
#if defined(STREAMDET_LANES) && defined(__x86_64__)
    if (code == Code::kLanes) return processor::HasX86_64V3();
#elif defined(STREAMDET_LANES)
    if (code == Code::kLanes) return true;  // every processor of the build has them
#endif
    return code == Code::kScalar;
}

namespace {
Code Fastest() {
    static const Code fastest = Runs(Code::kLanes) ? Code::kLanes : Code::kScalar;
    return fastest;
}
}  // namespace

void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols) {
    Multiply(a, b, p, rows, inner, cols, Fastest());
}

void Multiply(const Extended* const* a, const Extended* const* b, Extended* const* p,
              std::int32_t rows, std::int32_t inner, std::int32_t cols, Code code) {
    const auto stride = static_cast<std::size_t>(inner);
    const auto width = static_cast<std::size_t>(cols);
    // Columns of b as images, one column contiguous.
    std::vector<Bits> columns(stride * width);
    for (std::int32_t k = 0; k < inner; ++k)
        for (std::int32_t j = 0; j < cols; ++j)
            columns[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k)] =
                BitsAt(&b[k][j]);
    if (inner >= 1 && inner <= kMostSafeTerms && AllPositiveSafeFactors(columns, a, rows, inner)) {
#if defined(STREAMDET_PRODUCT_LANES)
        if (code == Code::kLanes) {
            SafeMultiplyInLanes(columns, a, p, static_cast<std::size_t>(rows), stride, width);
            return;
        }
#else
        static_cast<void>(code);
#endif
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

namespace {
using namespace steps;

// The steps i = 0..count-1 on one element, s = s - r[i] x u[i], or on two side by side (the
// same factors, their own pivot-row values), whose chains of steps then overlap. The loops
// leave for the general step and come back.
Unpacked Updated(Unpacked s, const Unpacked* r, const Unpacked* u, std::size_t count) {
    std::size_t i = 0;
    for (;;) {
        for (; i < count; ++i) {
            Unpacked z;
            if (!TrySubtract(s, ProductOfSafeFactors(r[i], u[i]), z)) [[unlikely]]
                break;
            s = z;
        }
        if (i == count) return s;
        s = SubtractProduct(s, r[i], u[i]);
        ++i;
    }
}

void UpdatedSideBySide(Unpacked& s0, Unpacked& s1, const Unpacked* r, const Unpacked* u0,
                       const Unpacked* u1, std::size_t count) {
    Unpacked a = s0, b = s1;
    std::size_t i = 0;
    for (;;) {
        for (; i < count; ++i) {
            Unpacked y, z;
            const bool fastA = TrySubtract(a, ProductOfSafeFactors(r[i], u0[i]), y);
            const bool fastB = TrySubtract(b, ProductOfSafeFactors(r[i], u1[i]), z);
            if (!(fastA && fastB)) [[unlikely]]
                break;
            a = y;
            b = z;
        }
        if (i == count) break;
        a = SubtractProduct(a, r[i], u0[i]);
        b = SubtractProduct(b, r[i], u1[i]);
        ++i;
    }
    s0 = a;
    s1 = b;
}

// The elimination, left-looking, row by row: element (j, k) is loaded once and goes through
// exactly the live pivot steps of the plain loop in their order, w(j, k) = w(j, k) - r(j, i) x
// w(i, k) for i < min(j, k), with the finished factors of its row and the finished pivot-row
// values above it; then it is finished: a pivot-row value (j <= k) or, below the diagonal, the
// factor r(j, k) = w(j, k) / w(k, k). The steps on columns at or left of the pivot in the rows
// below it cannot reach d and are skipped.
//
// The ranges are checked once a value is finished, not at each step: with every source value,
// every factor and every pivot-row value a safe factor (within 2^+-3840 of 1), no product of
// two of them leaves 2^+-7681, and no value s of the at most kMostFastSteps steps an element
// goes through can overflow or reach the denormals (each step grows |s| at most to 2|s| + |p|, and
// shrinks a non-zero s by at most 2^-64 of its smaller term). False when a finished value is not a
// safe factor or a pivot is zero: the caller then starts over the general way.
class LeftLookingElimination {
public:
    explicit LeftLookingElimination(std::size_t n) : n_(n), factors_(n * n), pivotColumns_(n * n) {}

    bool Run(const Extended* const* source, Bits& d) {
        const std::size_t n = n_;
        if (!AllSafeFactors(source, n)) return false;
        d = kOne;
        std::vector<vcl::float80::Divisor> pivots(n);
        for (std::size_t j = 0; j < n; ++j) {
            const Extended* row = source[j];
            Unpacked* r = Factors(j);
            // Below the diagonal, left to right, two elements side by side (their chains of
            // steps overlap): the factor of the first is the second's last step. (Four side by
            // side measured no faster: the step is bound by its integer work.)
            std::size_t k = 0;
            for (; k + 1 < j; k += 2) {
                Unpacked s0 = UnpackedOf(BitsAt(&row[k]));
                Unpacked s1 = UnpackedOf(BitsAt(&row[k + 1]));
                const Unpacked* u0 = PivotColumn(k);
                const Unpacked* u1 = PivotColumn(k + 1);
                UpdatedSideBySide(s0, s1, r, u0, u1, k);
                if (!Factor(r, k, s0, pivots[k])) return false;
                s1 = SubtractProduct(s1, r[k], u1[k]);
                if (!Factor(r, k + 1, s1, pivots[k + 1])) return false;
            }
            if (k < j && !Factor(r, k, Updated(UnpackedOf(BitsAt(&row[k])), r, PivotColumn(k), k),
                                 pivots[k]))
                return false;
            // On and right of the diagonal: the pivot row, two elements at a time.
            k = j;
            for (; k + 1 < n; k += 2) {
                Unpacked s0 = UnpackedOf(BitsAt(&row[k]));
                Unpacked s1 = UnpackedOf(BitsAt(&row[k + 1]));
                const Unpacked* u0 = PivotColumn(k);
                const Unpacked* u1 = PivotColumn(k + 1);
                UpdatedSideBySide(s0, s1, r, u0, u1, j);
                if (!Finish(j, k, s0) || !Finish(j, k + 1, s1)) return false;
            }
            if (k < n) {
                const Unpacked s = Updated(UnpackedOf(BitsAt(&row[k])), r, PivotColumn(k), j);
                if (!Finish(j, k, s)) return false;
            }
            pivots[j] = TakePivot(BitsOf(PivotColumn(j)[j]), d);
        }
        return true;
    }

private:
    // Below the diagonal, an element finished: its factor, which must be a safe factor.
    static bool Factor(Unpacked* r, std::size_t k, Unpacked s, const vcl::float80::Divisor& pivot) {
        r[k] = UnpackedOf(vcl::float80::DivideBy(BitsOf(s), pivot));
        return IsSafe(r[k]);
    }

    // A pivot-row value finished: it must be a safe factor (a pivot, non-zero besides).
    bool Finish(std::size_t j, std::size_t k, Unpacked value) {
        PivotColumn(k)[j] = value;
        return IsSafe(value);
    }

    Unpacked* Factors(std::size_t j) { return factors_.data() + j * n_; }
    // Column k of the pivot rows, row i at i: the values each element of column k meets.
    Unpacked* PivotColumn(std::size_t k) { return pivotColumns_.data() + k * n_; }

    std::size_t n_;
    std::vector<Unpacked> factors_;       // row j: r(j, 0..j-1)
    std::vector<Unpacked> pivotColumns_;  // column k: w(0..k, k) finished
};
}  // namespace

Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n) {
    return EliminationDeterminant(source, w, n, Fastest());
}

Extended EliminationDeterminant(const Extended* const* source, Extended* const* w, std::int32_t n,
                                Code code) {
    // The working matrix as unpacked fields rather than ten-byte images; w is not needed.
    static_cast<void>(w);
    if (n <= kMostFastSteps + 1) {
        Bits d;
        if (code == Code::kLanes) {
            if (lanes::Eliminate(source, static_cast<std::size_t>(n), d))
                return vcl::float80::FromBits(d);
        } else {
            LeftLookingElimination fast(static_cast<std::size_t>(n));
            if (fast.Run(source, d)) return vcl::float80::FromBits(d);
        }
    }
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
}  // namespace dmatrix::portable
