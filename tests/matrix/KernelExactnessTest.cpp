// The fast product and elimination against the literal oracle, on all ten bytes of every
// element of the product and of d: one suite run over each way the library is reached (the
// records' operators, the kernel functions, the plain fall-back loops), on families of
// matrices built to walk every path of the fast kernels and every way out of them. Where
// there is no x87 unit, the same suite over the ways in that the build has (the portable
// kernels, in each code the processor runs, and the records' operators over them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "matrix/Arithmetic.h"
#include "matrix/Dmatrix.h"
#if STREAMDET_X87
#include "matrix/Kernels.h"
#endif
#include "matrix/PortableKernels.h"
#include "oracle/LiteralOracle.h"
#include "stream/StreamPass.h"
#include "tests/support/Bits.h"
#include "tests/support/Matrices.h"
#include "vcl/core/Random.h"

using oracle::Matrix;
using testsupport::FromParts;
using namespace testsupport::literals;

namespace {
// ---------------------------------------------------------------------------------------
// Values built from their fields, the same on every processor whatever its long double.

const Extended kNegativeZero = FromParts(0x8000, 0);

// 2^e, e in the normal range.
Extended PowerOfTwo(int e) {
    EXPECT_TRUE(e >= 1 - vcl::float80::kExponentBias && e <= vcl::float80::kExponentBias) << e;
    return FromParts(static_cast<std::uint16_t>(vcl::float80::kExponentBias + e),
                     vcl::float80::kIntegerBit);
}

// x x 2^e, as ldexp makes it where the result stays normal (one exact multiplication).
Extended Scaled(Extended x, int e) { return x * PowerOfTwo(e); }

// |x|: the sign bit cleared, nothing else.
Extended Magnitude(Extended x) {
    return FromParts(
        static_cast<std::uint16_t>(vcl::float80::SignExponentOf(x) & ~vcl::float80::kSignBit),
        vcl::float80::SignificandOf(x));
}

// ---------------------------------------------------------------------------------------
// The ways in.

// Row-pointer tables over a copy of a plain matrix.
struct Rows {
    explicit Rows(const Matrix& m) : values(m) {
        for (auto& row : values) table.push_back(row.data());
    }
    Rows(std::size_t rows, std::size_t cols) : values(rows, std::vector<Extended>(cols)) {
        for (auto& row : values) table.push_back(row.data());
    }
    Matrix values;
    std::vector<Extended*> table;
};

// Ten bytes for ten bytes (== would fail on NaNs).
bool SameImages(const Matrix& a, const Matrix& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (testsupport::ImageOf(a[i][j]) != testsupport::ImageOf(b[i][j])) return false;
    }
    return true;
}

struct Implementation {
    std::string name;
    // b == nullptr: the product of a with itself, through one operand.
    std::function<Matrix(const Matrix& a, const Matrix* b)> product;
    // Empty where the way in differs from another only in its product.
    std::function<Extended(const Matrix& m)> determinant;
};

Matrix ProductByRecords(const Matrix& a, const Matrix* b) {
    DMatrix x = testsupport::MakeMatrix(a);
    DMatrix y = b == nullptr ? x : testsupport::MakeMatrix(*b);
    DMatrix target;
    target.Init(x.Rows, y.Cols, x.Rows, x.Rows);
    target = x * y;
    Matrix p = testsupport::WindowOf(target);
    if (b != nullptr) y.Free();
    x.Free();
    target.Free();
    return p;
}

Extended DeterminantByRecords(const Matrix& m) {
    DMatrix x = testsupport::MakeMatrix(m);
    const Extended d = x.Det();
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    EXPECT_TRUE(SameImages(testsupport::WindowOf(x), m)) << "Det changed its matrix";
    x.Free();
    return d;
}

template <auto Multiply, auto... Code>
Matrix ProductByKernel(const Matrix& a, const Matrix* b) {
    Rows left(a);
    Rows right(b == nullptr ? a : *b);
    const auto inner = static_cast<std::int32_t>(right.values.size());
    const auto cols = inner == 0 ? 0 : static_cast<std::int32_t>(right.values[0].size());
    Rows p(a.size(), static_cast<std::size_t>(cols));
    const Extended* const* rightTable = b == nullptr ? left.table.data() : right.table.data();
    Multiply(left.table.data(), rightTable, p.table.data(), static_cast<std::int32_t>(a.size()),
             inner, cols, Code...);
    return p.values;
}

#if STREAMDET_X87
// The x87 kernels.
Extended DeterminantByKernel(const Matrix& m) {
    const Rows source(m);
    Rows work(m.size(), m.size());
    const Extended d = dmatrix::kernels::EliminationDeterminant(
        source.table.data(), work.table.data(), static_cast<std::int32_t>(m.size()));
    EXPECT_TRUE(SameImages(source.values, m)) << "the kernel wrote to its source";
    return d;
}

Extended DeterminantByPlainKernel(const Matrix& m) {
    Rows work(m);
    return dmatrix::kernels::PlainEliminationDeterminant(work.table.data(),
                                                         static_cast<std::int32_t>(m.size()));
}
#endif

Extended DeterminantByPortableKernel(const Matrix& m) {
    const Rows source(m);
    Rows work(m.size(), m.size());
    const Extended d = dmatrix::portable::EliminationDeterminant(
        source.table.data(), work.table.data(), static_cast<std::int32_t>(m.size()));
    EXPECT_TRUE(SameImages(source.values, m)) << "the kernel wrote to its source";
    return d;
}

// The portable elimination in the code it is given.
template <dmatrix::portable::Code code>
Extended DeterminantByPortableCode(const Matrix& m) {
    const Rows source(m);
    Rows work(m.size(), m.size());
    const Extended d = dmatrix::portable::EliminationDeterminant(
        source.table.data(), work.table.data(), static_cast<std::int32_t>(m.size()), code);
    EXPECT_TRUE(SameImages(source.values, m)) << "the kernel wrote to its source";
    return d;
}

#if STREAMDET_X87
// The records' operators with the portable arithmetic selected for the call.
class PortableSelected {
public:
    PortableSelected() { dmatrix::arithmetic::Select(dmatrix::arithmetic::Arithmetic::kPortable); }
    ~PortableSelected() { dmatrix::arithmetic::Select(dmatrix::arithmetic::Arithmetic::kX87); }
    PortableSelected(const PortableSelected&) = delete;
    PortableSelected& operator=(const PortableSelected&) = delete;
};

Matrix ProductByPortableRecords(const Matrix& a, const Matrix* b) {
    const PortableSelected portable;
    return ProductByRecords(a, b);
}

Extended DeterminantByPortableRecords(const Matrix& m) {
    const PortableSelected portable;
    return DeterminantByRecords(m);
}
#endif

void PrintTo(const Implementation& implementation, std::ostream* os) { *os << implementation.name; }

using dmatrix::portable::Code;
using PortableMultiply = void (*)(const Extended* const*, const Extended* const*, Extended* const*,
                                  std::int32_t, std::int32_t, std::int32_t);
using PortableMultiplyIn = void (*)(const Extended* const*, const Extended* const*,
                                    Extended* const*, std::int32_t, std::int32_t, std::int32_t,
                                    Code);
constexpr PortableMultiply kPortableMultiply = dmatrix::portable::Multiply;
constexpr PortableMultiplyIn kPortableMultiplyIn = dmatrix::portable::Multiply;

// Every way this build and this processor have: the portable kernels in the code the processor
// picks on its own (PortableKernels, PortableRecords) and in each code it runs by name. Without
// the x87 unit the records' operators are the portable ones (Records).
std::vector<Implementation> Implementations() {
    std::vector<Implementation> ways {
        {"Records", ProductByRecords, DeterminantByRecords},
#if STREAMDET_X87
            {"Kernels", ProductByKernel<dmatrix::kernels::Multiply>, DeterminantByKernel},
            {"PlainKernels", ProductByKernel<dmatrix::kernels::PlainMultiply>,
             DeterminantByPlainKernel},
#endif
            {"PortableKernels", ProductByKernel<kPortableMultiply>, DeterminantByPortableKernel},
#if STREAMDET_X87
            {"PortableRecords", ProductByPortableRecords, DeterminantByPortableRecords},
#endif
            {"PortableScalarCode", ProductByKernel<kPortableMultiplyIn, Code::kScalar>,
             DeterminantByPortableCode<Code::kScalar>},
    };
    if (dmatrix::portable::Runs(Code::kLanes))
        ways.push_back({"PortableLaneCode", ProductByKernel<kPortableMultiplyIn, Code::kLanes>,
                        DeterminantByPortableCode<Code::kLanes>});
    return ways;
}

// ---------------------------------------------------------------------------------------
// Values and matrices.

const Extended kInf = FromParts(0x7fff, 0x8000000000000000);

// Boundary values, as sign/exponent and significand where the bits matter.
const Extended kExtremes[] = {
    Extended(0),
    kNegativeZero,
    kInf,
    -kInf,
    FromParts(0x7fff, 0xc000000000000000),         // the default quiet NaN's positive twin
    FromParts(0xffff, 0xc000000000000001),         // negative quiet NaN with a payload
    FromParts(0x7fff, 0xd234000000000000),         // quiet NaN, larger payload
    FromParts(0x0000, 0x0000000000000001),         // smallest subnormal
    FromParts(0x8000, 0x7fffffffffffffff),         // largest subnormal, negative
    FromParts(0x0001, 0x8000000000000000),         // smallest normal
    FromParts(0x7ffe, 0xffffffffffffffff),         // largest finite
    FromParts(0x3fff - 960, 0xffffffffffffffff),   // just below the split range
    FromParts(0x3fff - 959, 0x8000000000000001),   // its lowest exponent
    FromParts(0xbfff + 1022, 0xffffffffffffffff),  // its highest exponent, rounds up as a double
    FromParts(0x3fff + 1023, 0x8000000000000000),  // just above
    FromParts(0x3fff + 1024, 0xc000000000000001),  // above the double range
    FromParts(0x3fff, 0x4000000000000000),         // unnormal (integer bit clear): invalid operand
    FromParts(0x0000, 0x8000000000000000),         // pseudo-denormal
};

Matrix Square(std::size_t n) { return Matrix(n, std::vector<Extended>(n)); }

class Values {
public:
    explicit Values(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t Below(std::uint64_t bound) {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(engine_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }

    // A full 64-bit significand, either sign, exponent in [-spread, spread]; zeros of both
    // signs now and then.
    Extended Any(int spread) {
        if (Chance(0.08)) return Chance(0.5) ? Extended(0) : kNegativeZero;
        const std::uint64_t significand = engine_() | 0x8000000000000000;
        const auto exponent =
            static_cast<int>(Below(2 * static_cast<std::uint64_t>(spread) + 1)) - spread;
        const auto sign = static_cast<std::uint16_t>(Chance(0.5) ? 0x8000 : 0);
        return FromParts(static_cast<std::uint16_t>(sign | (0x3fff + exponent)), significand);
    }
    // A positive value, exponent in [-spread, spread], its significand now and then at an edge
    // (all ones, the top bit alone, the top bit and the last one).
    Extended Positive(int spread) {
        const std::uint64_t edges[] = {~std::uint64_t{0}, std::uint64_t{1} << 63,
                                       (std::uint64_t{1} << 63) | 1};
        const std::uint64_t significand =
            Chance(0.2) ? edges[Below(std::size(edges))] : engine_() | (std::uint64_t{1} << 63);
        const auto exponent =
            static_cast<int>(Below(2 * static_cast<std::uint64_t>(spread) + 1)) - spread;
        return FromParts(static_cast<std::uint16_t>(0x3fff + exponent), significand);
    }
    // Small integers: elimination on them stays exact for a while.
    Extended Small() { return static_cast<Extended>(static_cast<int>(Below(7)) - 3); }
    Extended Pivot() {
        const Extended pivots[] = {1, -1, 2, -2, 0.5_x80, -0.5_x80, 4};
        return pivots[Below(7)];
    }

    Matrix Random(std::size_t rows, std::size_t cols, int spread) {
        Matrix m(rows, std::vector<Extended>(cols));
        for (auto& row : m)
            for (auto& v : row) v = Any(spread);
        return m;
    }

    // L*U with unit L and upper U of small integers, exact: elimination meets U's diagonal
    // as its pivots. A zero there is a zero pivot with only zeros below it (singular);
    // `rescue` then puts a non-zero below it, in a row the zero pivot borrows.
    Matrix WithPivots(const std::vector<Extended>& pivots, bool rescue) {
        const std::size_t n = pivots.size();
        Matrix l = Square(n);
        Matrix u = Square(n);
        for (std::size_t i = 0; i < n; ++i) {
            l[i][i] = 1;
            u[i][i] = pivots[i];
            for (std::size_t j = 0; j < i; ++j) l[i][j] = Small();
            for (std::size_t j = i + 1; j < n; ++j) u[i][j] = Small();
        }
        Matrix a = Square(n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k <= std::min(i, j); ++k)
                    a[i][j] = a[i][j] + l[i][k] * u[k][j];
        if (rescue) {
            for (std::size_t k = 0; k + 1 < n; ++k) {
                if (pivots[k] != 0) continue;
                const std::size_t j = k + 1 + Below(n - k - 1);
                a[j][k] = a[j][k] + Extended(Chance(0.5) ? 1 : -3);
            }
        }
        return a;
    }

    std::mt19937_64& Engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

// The rows of a real run from seed 1, enough for many windows.
const Matrix& StreamRows() {
    static const Matrix rows = [] {
        vcl::srand(1);
        Matrix all(600, std::vector<Extended>(stream::N));
        for (auto& row : all)
            for (auto& v : row) v = stream::NextValue();
        return all;
    }();
    return rows;
}

// ---------------------------------------------------------------------------------------
// The comparisons.

class KernelExactness : public ::testing::TestWithParam<Implementation> {
protected:
    // Every element of the product, and nothing else, as the oracle has it.
    void ExpectProduct(const Matrix& a, const Matrix* b, const std::string& what) {
        const Matrix expected = oracle::Product(a, b == nullptr ? a : *b);
        const Matrix actual = GetParam().product(a, b);
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(actual[i].size(), expected[i].size()) << what;
            for (std::size_t j = 0; j < expected[i].size(); ++j)
                ASSERT_TRUE(testsupport::SameBits(actual[i][j], expected[i][j]))
                    << what << ": element " << i << ", " << j;
        }
    }
    void ExpectDeterminant(const Matrix& m, const std::string& what) {
        ASSERT_TRUE(testsupport::SameBits(GetParam().determinant(m), oracle::Determinant(m)))
            << what;
    }
    // The compute step's pair: the square of m, then the determinant of that square.
    void ExpectSquareAndItsDeterminant(const Matrix& m, const std::string& what) {
        ExpectProduct(m, nullptr, what + " squared");
        ExpectDeterminant(oracle::Product(m, m), what + " squared, det");
    }
};

TEST_P(KernelExactness, WindowsOfTheStream) {
    const Matrix& rows = StreamRows();
    Values pick(1);
    for (int t = 0; t < 40; ++t) {
        const auto start = static_cast<std::ptrdiff_t>(pick.Below(rows.size() - stream::N + 1));
        const Matrix window(rows.begin() + start, rows.begin() + start + stream::N);
        const std::string what = "window from row " + std::to_string(start);
        ExpectSquareAndItsDeterminant(window, what);
        ExpectDeterminant(window, what);
    }
}

TEST_P(KernelExactness, RandomValuesOfManyMagnitudesAndSizes) {
    // Odd and even sizes, below, at and above the fast kernels' limit of 64.
    const std::size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 31, 50, 51, 64, 65};
    const int spreads[] = {0, 4, 40, 400, 900};
    Values v(2);
    for (std::size_t n : sizes) {
        for (int spread : spreads) {
            const int count = n <= 17 ? 12 : 2;
            for (int t = 0; t < count; ++t) {
                const Matrix a = v.Random(n, n, spread);
                const std::string what = std::to_string(n) + " x " + std::to_string(n) +
                                         ", spread " + std::to_string(spread) + ", #" +
                                         std::to_string(t);
                ExpectSquareAndItsDeterminant(a, what);
                ExpectDeterminant(a, what);
                const Matrix b = v.Random(n, n, spread);
                ExpectProduct(a, &b, what + " times another");
            }
        }
    }
}

TEST_P(KernelExactness, RectangularProducts) {
    const std::size_t shapes[][3] = {
        {1, 1, 1},    {1, 5, 2},    {2, 3, 4},    {3, 2, 5},  {5, 4, 3},    {4, 1, 6}, {7, 9, 11},
        {50, 50, 49}, {49, 50, 50}, {50, 64, 50}, {3, 65, 4}, {64, 64, 65}, {2, 0, 3}};
    Values v(3);
    for (const auto& shape : shapes) {
        for (int t = 0; t < 4; ++t) {
            const Matrix a = v.Random(shape[0], shape[1], t * 20);
            Matrix b = v.Random(shape[1], shape[2], t * 20);
            if (shape[1] == 0) b = Matrix{};  // no rows: every element is the empty sum, +0
            ExpectProduct(a, &b,
                          std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + " by " +
                              std::to_string(shape[1]) + "x" + std::to_string(shape[2]));
        }
    }
}

TEST_P(KernelExactness, ZeroPivotsAtEveryPosition) {
    // n even and odd; one zero pivot at each position, then runs of two and three, with a
    // lower row to borrow (rescued) or without (singular).
    Values v(4);
    for (std::size_t n : {2u, 3u, 4u, 7u, 8u, 12u, 50u}) {
        std::vector<std::vector<std::size_t>> zeroSets;
        for (std::size_t k = 0; k < n; ++k) zeroSets.push_back({k});
        for (std::size_t k = 0; k + 1 < n; ++k) zeroSets.push_back({k, k + 1});
        for (std::size_t k = 0; k + 2 < n; k += 3) zeroSets.push_back({k, k + 1, k + 2});
        zeroSets.push_back({0, n / 2, n - 1});
        for (const auto& zeros : zeroSets) {
            for (bool rescue : {true, false}) {
                std::vector<Extended> pivots(n);
                for (auto& p : pivots) p = v.Pivot();
                for (std::size_t k : zeros) pivots[k] = 0;
                const Matrix a = v.WithPivots(pivots, rescue);
                std::string what = std::to_string(n) + " x " + std::to_string(n);
                what += rescue ? " rescued" : " singular";
                what += ", zero pivots at";
                for (std::size_t k : zeros) what.append(" ").append(std::to_string(k));
                ExpectDeterminant(a, what);
                if (n <= 12) ExpectSquareAndItsDeterminant(a, what);
            }
        }
    }
}

TEST_P(KernelExactness, SingularMatrices) {
    Values v(5);
    for (std::size_t n : {2u, 5u, 8u, 50u}) {
        for (int t = 0; t < 6; ++t) {
            Matrix a = v.Random(n, n, 10);
            const std::size_t c = v.Below(n);
            const std::size_t r = v.Below(n);
            Matrix zeroColumn = a;
            for (auto& row : zeroColumn) row[c] = v.Chance(0.5) ? Extended(0) : kNegativeZero;
            ExpectDeterminant(zeroColumn, "zero column " + std::to_string(c));
            Matrix zeroRow = a;
            for (auto& x : zeroRow[r]) x = 0;
            ExpectDeterminant(zeroRow, "zero row " + std::to_string(r));
            Matrix repeated = a;
            repeated[(r + 1) % n] = repeated[r];
            ExpectDeterminant(repeated, "repeated row " + std::to_string(r));
            ExpectSquareAndItsDeterminant(repeated, "repeated row " + std::to_string(r));
            ExpectDeterminant(Square(n), "all zero");
        }
    }
}

TEST_P(KernelExactness, SignOfAZeroThatReachesTheLastPivot) {
    // Identity but for a -0 in the last column of pivot row p, a 1 below it in the last row and
    // a -0 last pivot: step p makes it -0 - 1*(-0) = +0, so d = +0; a copy of row p that lost
    // the sign of its zero would leave -0.
    for (std::size_t n : {4u, 5u, 50u}) {
        for (std::size_t p : {std::size_t{0}, std::size_t{1}, n - 3}) {
            Matrix a = Square(n);
            for (std::size_t i = 0; i < n; ++i) a[i][i] = 1;
            a[p][n - 1] = kNegativeZero;
            a[n - 1][p] = 1;
            a[n - 1][n - 1] = kNegativeZero;
            ExpectDeterminant(a, std::to_string(n) + " x " + std::to_string(n) + ", -0 in row " +
                                     std::to_string(p));
        }
    }
}

TEST_P(KernelExactness, ExtremeAndNonFiniteEntries) {
    // One to three boundary values sprinkled into stream-like or wide matrices, at random
    // places: each either stays in the fast paths or sends them to the plain one.
    Values v(6);
    for (std::size_t n : {2u, 3u, 4u, 6u, 50u}) {
        for (Extended extreme : kExtremes) {
            for (int t = 0; t < (n == 50 ? 1 : 3); ++t) {
                Matrix a = t % 2 == 0 ? testsupport::RandomMatrix(n, n, v.Below(1000))
                                      : v.Random(n, n, 30);
                const auto places = 1 + v.Below(3);
                for (std::uint64_t p = 0; p < places; ++p) a[v.Below(n)][v.Below(n)] = extreme;
                const std::string what = std::to_string(n) + " x " + std::to_string(n) + " with " +
                                         testsupport::HexImage(extreme);
                ExpectSquareAndItsDeterminant(a, what);
                ExpectDeterminant(a, what);
            }
        }
    }
}

// The left factor is never split: any value of it, with a right factor in the split range,
// stays on the fast path and must still give the plain loop's bits. NaNs of equal payload and
// opposite sign, infinities that meet zeros, unnormals and denormals, in a left factor
// distinct from the right one.
TEST_P(KernelExactness, AnyLeftFactorWithASplittableRightOne) {
    Values v(9);
    for (std::size_t n : {2u, 4u, 6u, 50u}) {
        for (int t = 0; t < 6; ++t) {
            Matrix a = v.Random(n, n, 30);
            const Matrix b = v.Random(n, n, 30);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < n; ++k)
                    if (v.Chance(0.3)) a[i][k] = kExtremes[v.Below(std::size(kExtremes))];
            ExpectProduct(
                a, &b,
                std::to_string(n) + " x " + std::to_string(n) + ", try " + std::to_string(t));
        }
    }
}

// The plain loop's sums start at +0, so a sum whose every product is -0 (a zero left factor
// against positive right ones, or products that underflow to a zero) is +0, never -0; so is
// one whose first product alone is such a zero. Rows of such left factors, beside ordinary
// ones, with a positive right factor in the split range.
TEST_P(KernelExactness, SumsOfNegativeZeroProductsArePositiveZeros) {
    Values v(11);
    const Extended tinyNegative = FromParts(0x8000, 0x0000000000000001);
    // A normal value whose products with the right factor underflow to -0.
    const Extended negativeNearTheFloor = FromParts(0x8000 | (0x3fff - 15600), 0x8000000000000000);
    for (std::size_t n : {2u, 4u, 50u}) {
        Matrix b = v.Random(n, n, 20);
        for (auto& row : b)
            for (auto& value : row) value = Magnitude(value) * PowerOfTwo(-900) + PowerOfTwo(-900);
        const Extended firsts[] = {kNegativeZero, tinyNegative, negativeNearTheFloor};
        for (const Extended first : firsts) {
            for (const bool wholeRow : {true, false}) {
                Matrix a = v.Random(n, n, 20);
                for (std::size_t i = 0; i < n; i += 2) {
                    a[i][0] = first;
                    if (wholeRow)
                        for (auto& value : a[i]) value = first;
                }
                ExpectProduct(a, &b,
                              std::to_string(n) + " x " + std::to_string(n) + ", first " +
                                  testsupport::HexImage(first) + (wholeRow ? ", whole rows" : ""));
            }
        }
    }
}

#if STREAMDET_X87
// x + y and x * y on the unit with x on top of the stack and y in st(1), in that operand
// order whatever the compiler would make of the expression.
long double AddOnTop(long double x, long double y) {
    long double r;
    asm("fadd %%st(1), %%st" : "=t"(r) : "0"(x), "u"(y));
    return r;
}
long double MultiplyOnTop(long double x, long double y) {
    long double r;
    asm("fmul %%st(1), %%st" : "=t"(r) : "0"(x), "u"(y));
    return r;
}

// What the fast paths rest on: on the x87 unit, addition and multiplication commute bit for
// bit for every pair of encodings, NaN against NaN included.
TEST(X87Arithmetic, AdditionAndMultiplicationCommuteForEveryPairOfEncodings) {
    const long double kinds[] = {
        FromParts(0x7fff, 0xc000000000000000),  // quiet NaNs of equal payload, both signs
        FromParts(0xffff, 0xc000000000000000),
        FromParts(0x7fff, 0xc000000000000001),  // larger payload
        FromParts(0xffff, 0xa000000000000000),  // signalling NaN
        FromParts(0x7fff, 0xb000000000000000),
        kInf,
        -kInf,
        FromParts(0x3fff, 0x4000000000000000),  // unnormal
        FromParts(0x7fff, 0x4000000000000000),  // pseudo-NaN
        FromParts(0x0000, 0x8000000000000000),  // pseudo-denormal
        FromParts(0x0000, 0x0000000000000001),  // denormal
        0.0L,
        -0.0L,
        1.5L,
    };
    for (const long double x : kinds) {
        for (const long double y : kinds) {
            const std::string pair = testsupport::HexImage(x) + ", " + testsupport::HexImage(y);
            EXPECT_SAME_BITS(AddOnTop(x, y), AddOnTop(y, x)) << pair;
            EXPECT_SAME_BITS(MultiplyOnTop(x, y), MultiplyOnTop(y, x)) << pair;
        }
    }
}
#endif

TEST_P(KernelExactness, ValuesAtTheEdgesOfTheSplitRange) {
    // Whole matrices at the split range's ends, where products and pivots leave it.
    Values v(7);
    for (int exponent : {-1000, -960, -959, -900, -480, 480, 900, 1000, 1022, 1023}) {
        for (std::size_t n : {4u, 50u}) {
            Matrix a = v.Random(n, n, 2);
            for (auto& row : a)
                for (auto& x : row) x = Scaled(x, exponent);
            const std::string what =
                std::to_string(n) + " x " + std::to_string(n) + " at 2^" + std::to_string(exponent);
            ExpectSquareAndItsDeterminant(a, what);
            ExpectDeterminant(a, what);
        }
    }
}

TEST_P(KernelExactness, PivotRowValuesWhosePiecesFallBelowTheDoubles) {
    // Pivot-row values near 2^e: their rest (hi - value) is a double below the normal range,
    // stored exactly down to e = -1011 and rounded below (and hi itself rounded below
    // -1022), where the elimination must start over on the plain loop. The whole matrix
    // scaled, and all its rows but the first.
    Values v(10);
    for (int exponent : {-1005, -1011, -1012, -1016, -1022, -1023, -1040, -1074, -1080}) {
        for (std::size_t n : {4u, 50u}) {
            for (std::size_t firstScaled : {std::size_t{0}, std::size_t{1}}) {
                Matrix a = v.Random(n, n, 2);
                for (std::size_t i = firstScaled; i < n; ++i)
                    for (auto& x : a[i]) x = Scaled(x, exponent);
                ExpectDeterminant(a, std::to_string(n) + " x " + std::to_string(n) +
                                         ", rows from " + std::to_string(firstScaled) + " at 2^" +
                                         std::to_string(exponent));
            }
        }
    }
}

TEST_P(KernelExactness, PositiveValuesAtTheEdgesOfThePortableProductsCheckedRange) {
    // The portable product skips its operations' checks when every factor is positive and
    // within 2^+-3840 of 1: windows of the stream's values (2^-15 .. 1) scaled to either edge,
    // one value of them pushed just past it, or made negative.
    for (const int exponent : {-3825, -3826, 3840, 3841}) {
        for (const int change : {0, 1, 2}) {
            Matrix a = testsupport::RandomMatrix(6, 6, static_cast<std::uint64_t>(exponent) + 9000);
            for (auto& row : a)
                for (auto& x : row) x = Scaled(x, exponent);
            if (change == 1) a[2][3] = Scaled(a[2][3], exponent > 0 ? 1 : -1);
            if (change == 2) a[4][1] = -a[4][1];
            ExpectSquareAndItsDeterminant(
                a, "2^" + std::to_string(exponent) + ", change " + std::to_string(change));
        }
    }
}

TEST_P(KernelExactness, PivotsThatGrowOrShrinkOutOfRange) {
    // Tiny leading pivots make huge factors (and back): the values leave the finite range
    // part-way through the elimination.
    Values v(8);
    for (std::size_t n : {4u, 8u, 50u}) {
        for (int exponent : {-2000, -8000, -16000, 3000, 16000}) {
            for (std::size_t k : {std::size_t{0}, n / 2, n - 2}) {
                Matrix a = v.Random(n, n, 3);
                a[k][k] = Scaled(a[k][k] == 0 ? Extended(1) : a[k][k], exponent);
                ExpectDeterminant(a, std::to_string(n) + " x " + std::to_string(n) + ", pivot " +
                                         std::to_string(k) + " at 2^" + std::to_string(exponent));
            }
        }
    }
}

TEST_P(KernelExactness, SumsOfPositiveProductsAtTheEdgesOfTheFastAddition) {
    // The portable product's sums of positive factors: the addition it makes in line (the sum
    // the larger, no carry) and the cases it hands on (a carry, a term 64 places or more below
    // the sum, a term larger than the sum, all ones rounded up). Each row times a column of
    // ones: s = row[0], then s = row[k] + s.
    const Extended ulp = PowerOfTwo(-63);  // of values in [1, 2)
    const struct {
        const char* what;
        std::vector<Extended> row;
    } cases[] = {
        {"a term 70 places below", {1, PowerOfTwo(-70), 1.5_x80}},
        {"a tie 64 places below, to even", {1, ulp / 2}},
        {"a tie 64 places below, to even upwards", {1 + ulp, ulp / 2}},
        {"three quarters of the last place", {1, ulp * 3 / 4}},
        {"all ones rounded up", {2 - ulp, ulp * 5 / 8}},
        {"all ones rounded up 63 places below", {2 - ulp, ulp, ulp}},
        {"carries: 1.5 + 0.75, then 2.25 + 1.875", {1.5_x80, 0.75_x80, 1.875_x80}},
        {"a term larger than the sum", {PowerOfTwo(-10), 1, PowerOfTwo(-3)}},
        {"a carry with a sticky bit shifted out", {2 - ulp, 1 + ulp}},
    };
    for (const auto& c : cases) {
        const Matrix a{c.row};
        const Matrix ones(c.row.size(), std::vector<Extended>{Extended(1)});
        ExpectProduct(a, &ones, c.what);
    }
}

// The portable product's sums of positive factors go in groups of four columns side by side
// where the processor has the vector lanes, the last group part-filled. Every width up to two
// groups and past them, terms within one binade of each other, or far apart (terms larger than
// their sum, and 64 places and more below it), significands at the edges.
TEST_P(KernelExactness, PositiveProductsOfEveryWidth) {
    Values v(12);
    const std::size_t inners[] = {1, 2, 3, 17, 64};
    for (std::size_t cols = 1; cols <= 9; ++cols) {
        for (const std::size_t inner : inners) {
            for (const int spread : {0, 3, 70}) {
                Matrix a(3, std::vector<Extended>(inner));
                Matrix b(inner, std::vector<Extended>(cols));
                for (auto& row : a)
                    for (auto& x : row) x = v.Positive(spread);
                for (auto& row : b)
                    for (auto& x : row) x = v.Positive(spread);
                ExpectProduct(a, &b,
                              "3x" + std::to_string(inner) + " by " + std::to_string(inner) + "x" +
                                  std::to_string(cols) + ", spread " + std::to_string(spread));
            }
        }
    }
}

// Sums whose steps take uncommon turns (a carry out of the top, all ones rounded up, ties, a
// term larger than the sum, or 64 places and more below it) in some lanes of a group and not
// in others: each column of b one sequence of terms (a row of ones times it), every rotation of
// the sequences over the lanes, at every width up to six columns (one group whole and one
// part-filled). The turns within 63 places alone as well, then the far ones among them.
TEST_P(KernelExactness, SumsWithUncommonStepsInSomeLanesOfAGroup) {
    const Extended ulp = PowerOfTwo(-63);  // of values in [1, 2)
    const std::vector<std::vector<Extended>> within63 = {
        {1.5_x80, 0.75_x80, 1.875_x80},     // a carry out of the top, twice
        {2 - 2 * ulp, ulp * 3 / 2, 1},      // all ones rounded up, 63 places below
        {2 - ulp, 1 + ulp, 1 + 3 * ulp},    // carries with a sticky bit shifted out
        {1, ulp * 3 / 2, 1},                // a tie 63 places below, to even upwards
        {1 + ulp, ulp * 3 / 2, ulp},        // a tie 63 places below, to even
        {1, PowerOfTwo(-63), 1 + 3 * ulp},  // a term 63 places below, no carry
    };
    const std::vector<std::vector<Extended>> farApart = {
        {1, PowerOfTwo(-70), 1.5_x80},    // a term 70 places below
        {PowerOfTwo(-10), 1, 0.125_x80},  // a term larger than the sum
        {2 - ulp, ulp * 5 / 8, 1},        // all ones rounded up, 64 places below
        {1 + ulp, ulp / 2, ulp / 2},      // ties 64 places below
    };
    std::vector<std::vector<Extended>> mixed = within63;
    mixed.insert(mixed.begin() + 2, farApart.begin(), farApart.end());
    const Matrix ones{std::vector<Extended>(3, Extended(1))};
    const std::vector<std::vector<Extended>>* const lists[] = {&within63, &mixed};
    for (const auto* sequences : lists) {
        const std::size_t count = sequences->size();
        for (std::size_t rotation = 0; rotation < count; ++rotation) {
            for (std::size_t cols = 1; cols <= 6; ++cols) {
                Matrix b(3, std::vector<Extended>(cols));
                for (std::size_t j = 0; j < cols; ++j)
                    for (std::size_t k = 0; k < 3; ++k)
                        b[k][j] = (*sequences)[(j + rotation) % count][k];
                ExpectProduct(ones, &b,
                              std::string(sequences == &mixed ? "mixed" : "within 63 places") +
                                  ", rotation " + std::to_string(rotation) + ", " +
                                  std::to_string(cols) + " columns");
            }
        }
    }
}

// Products at the edges of their own rounding, each pair of factors in every lane: all ones
// rounded up (2^127 - 2, doubled), ties to even both ways, a product just past a tie by its
// last bit (0xfff...fd x 0xd555...55), the largest partial products of the 32-bit halves,
// products whose top is bit 127 and bit 126; alone (one term) and summed three times (a carry
// at the second term). The columns of b are the values four times over, a one after each
// time, so that each value meets each lane.
TEST_P(KernelExactness, ProductsAtTheEdgesOfTheirRounding) {
    const std::uint64_t significands[] = {
        0xfffffffffffffffe, 0x8000000000000001, 0xc000000000000000, 0x8000000000000003,
        0xfffffffffffffffd, 0xd555555555555555, 0xffffffffffffffff, 0x80000000ffffffff,
        0xffffffff00000001, 0x8000000000000000,
    };
    for (const std::size_t inner : {std::size_t{1}, std::size_t{3}}) {
        Matrix a, b(inner);
        for (const std::uint64_t x : significands) a.emplace_back(inner, FromParts(0x3fff, x));
        for (int time = 0; time < 4; ++time) {
            for (auto& row : b) {
                for (const std::uint64_t x : significands) row.push_back(FromParts(0x3ffe, x));
                row.push_back(1);
            }
        }
        ExpectProduct(a, &b, "every pair, " + std::to_string(inner) + " terms");
    }
}

TEST_P(KernelExactness, EliminationStepsAtTheEdgesOfTheFastSteps) {
    // The portable elimination's fast steps (left-looking on unpacked values) hand these steps
    // to the general subtraction and go on: each matrix has non-zero pivots and safe factors
    // throughout, so that it stays in the fast elimination.
    const Extended twoTo64 = PowerOfTwo(-64);
    const struct {
        const char* what;
        Matrix m;
    } cases[] = {
        {"cancelled past 64 bits: 1 - (1 - 2^-64)", {{1, 1 - twoTo64}, {1, 1}}},
        {"cancelled to 2^-63", {{1, 1}, {1, 1 + 2 * twoTo64}}},
        {"a step to +0, then -0 - 4 from the zero", {{1, 1, 1}, {1, 2, 3}, {1, 3, 1}}},
        {"a term 2^100 above the value", {{1, 1}, {1, PowerOfTwo(-100)}}},
        {"a term just below the last place", {{1, PowerOfTwo(-64)}, {1, 1}}},
        {"a tie, to even: 1 + 2^-64", {{1, -twoTo64}, {1, 1}}},
        {"a tie, to even upwards: 1 + 3 x 2^-64", {{1, -3 * twoTo64}, {1, 1}}},
        {"a sum that carries: 1 - (-1)", {{1, -1}, {1, 1}}},
        {"equal exponents, the product the larger", {{1, 1.5_x80}, {1, 1.25_x80}}},
        {"all ones rounded up: 2 - 2^-63 + 5 x 2^-66",
         {{1, -5 * PowerOfTwo(-66)}, {1, 2 - 2 * twoTo64}}},
    };
    for (const auto& c : cases) {
        ExpectDeterminant(c.m, c.what);
        ExpectSquareAndItsDeterminant(c.m, c.what);
    }
    // Terms at every distance around the widest the fast steps align exactly (61 places), above
    // and below the value, of both signs, with significands of all ones and of a last bit alone.
    const Extended significands[] = {1, 1 + 2 * twoTo64, 2 - 2 * twoTo64, 1.5_x80};
    for (int distance = 56; distance <= 67; ++distance) {
        for (const Extended a : significands) {
            for (const Extended b : significands) {
                for (const Extended sign : {Extended(1), -Extended(1)}) {
                    const Extended term = sign * Scaled(b, -distance);
                    const std::string what = "distance " + std::to_string(distance);
                    ExpectDeterminant({{1, term}, {1, a}}, what + ", the term below");
                    ExpectDeterminant({{1, a}, {1, term}}, what + ", the term above");
                }
            }
        }
    }
    // Whole matrices at the edges of the range checked once (every value within 2^+-3840 of
    // 1 in magnitude), and just outside it.
    Values v(11);
    for (const int exponent : {-3841, -3840, 3839, 3840, 3841}) {
        for (const std::size_t n : {3u, 4u, 50u}) {
            Matrix a = v.Random(n, n, 0);
            for (auto& row : a)
                for (auto& x : row) x = Scaled(x, exponent);
            ExpectDeterminant(a, std::to_string(n) + " x " + std::to_string(n) + " at 2^" +
                                     std::to_string(exponent));
        }
    }
}

// The value element (j, k) holds before elimination step i (i < min(j, k)), from the plain
// elimination in this build's arithmetic, whose values are the kernels' (each element goes
// through its steps in the same order); and that step's product r(j, i) x w(i, k).
struct StepAt {
    Extended value;
    Extended product;
};
StepAt ValueBeforeStep(Matrix w, std::size_t j, std::size_t k, std::size_t i) {
    const std::size_t n = w.size();
    for (std::size_t p = 0; p < i; ++p)
        for (std::size_t row = p + 1; row < n; ++row) {
            const Extended r = w[row][p] / w[p][p];
            for (std::size_t c = p + 1; c < n; ++c) w[row][c] = w[row][c] - r * w[p][c];
        }
    const Extended r = w[j][i] / w[i][i];
    return {w[j][k], r * w[i][k]};
}

// An n x n matrix of safe factors of both signs, exponents in [-2, 2]: every step of its
// elimination a fast one, unless a test moves an element out of them.
Matrix SafeFactors(std::size_t n, Values& v) {
    Matrix a = Square(n);
    for (auto& row : a)
        for (auto& x : row) {
            do x = v.Any(2);
            while (x == 0);
        }
    return a;
}

TEST_P(KernelExactness, OneElementOfARowLeavingTheFastStepsAtOneStep) {
    // The element (j, k) of a matrix of safe factors of both signs, moved so that at step i
    // it meets the step's product as one of the cases the fast steps leave (or, opposite in
    // sign, one they take): every other element of its row, which the lanes take with it,
    // goes on the fast way. Sizes with rows of one, and of more than one, group of lanes and a
    // group not full; the step the first, one in the middle or the last of the element's.
    const Extended ulp = PowerOfTwo(-63);
    const struct {
        const char* what;
        Extended times;  // the value before the step, as a multiple of the product
    } cases[] = {
        {"the top 64 bits cancelled or a zero", 1},
        {"cancelled to the last bits", 1 + 4 * ulp},
        {"61 places below the product", PowerOfTwo(-61)},
        {"62 places below the product", PowerOfTwo(-62)},
        {"61 places above the product", PowerOfTwo(61)},
        {"62 places above the product", PowerOfTwo(62)},
        {"the product's opposite", -1},
    };
    Values v(29);
    for (const std::size_t n : {5u, 11u, 19u}) {
        const Matrix a = SafeFactors(n, v);
        for (const std::size_t j : {std::size_t{3}, n - 1}) {
            for (std::size_t k = 1; k < n; ++k) {
                const std::size_t steps = std::min(j, k);
                for (const std::size_t i : {std::size_t{0}, steps / 2, steps - 1}) {
                    for (const auto& c : cases) {
                        Matrix m = a;
                        // Twice: the second time the roundings of the first are taken up.
                        for (int pass = 0; pass < 2; ++pass) {
                            const StepAt at = ValueBeforeStep(m, j, k, i);
                            m[j][k] = m[j][k] + (c.times * at.product - at.value);
                        }
                        ExpectDeterminant(m, std::to_string(n) + " x " + std::to_string(n) +
                                                 ", element " + std::to_string(j) + ", " +
                                                 std::to_string(k) + " at step " +
                                                 std::to_string(i) + ": " + c.what);
                    }
                }
            }
        }
    }
}

TEST_P(KernelExactness, AStepThatRoundsPastAllOnesAndAStepAfterIt) {
    // The first step of element (2, k), s - r x u with r = w(2, 0) / w(0, 0) = w(2, 0), whose
    // product or result has 64 bits of ones and rounds up to the next power of two, in every
    // column (every lane), and a step after it; the rest of the matrix safe factors of both
    // signs. A rounding past all ones taken wrong here is carried into the next step, where a
    // last step's would not be seen.
    constexpr std::uint64_t kTop = vcl::float80::kIntegerBit;
    const std::uint16_t one = vcl::float80::kExponentBias;
    const struct {
        const char* what;
        Extended r, u, s;
    } cases[] = {
        // (2^63 + 1)(2^64 - 2) = 2^127 - 2: one place left, all ones and a half below.
        {"the product", FromParts(one, kTop | 1), FromParts(one, ~std::uint64_t{1}), 1},
        // 1.5 - 2^-63 + (1 + 2^-63) / 2 = 2 - 2^-64, a tie above all ones.
        {"the sum", 1, -FromParts(static_cast<std::uint16_t>(one - 1), kTop | 1),
         FromParts(one, ~(kTop >> 1))},
    };
    Values v(31);
    for (const std::size_t n : {5u, 11u, 19u}) {
        const Matrix a = SafeFactors(n, v);
        for (std::size_t k = 1; k < n; ++k) {
            for (const auto& c : cases) {
                Matrix m = a;
                m[0][0] = 1;
                m[2][0] = c.r;
                m[0][k] = c.u;
                m[2][k] = c.s;
                ExpectDeterminant(m, std::to_string(n) + " x " + std::to_string(n) +
                                         ", element 2, " + std::to_string(k) + ": " + c.what);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllWaysIn, KernelExactness, ::testing::ValuesIn(Implementations()),
                         [](const ::testing::TestParamInfo<Implementation>& info) {
                             return info.param.name;
                         });
}  // namespace
