// The portable elimination's lane code against its scalar code, on all ten bytes of d, on every
// processor with lanes. Where the x87 unit is there the kernel suite compares both with it;
// this one runs where it is not as well (64-bit ARM), on the matrices that send one lane of a
// row's groups out of the fast steps at a chosen step while the others go on in the lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "matrix/PortableKernels.h"
#include "vcl/core/float80/Float80.h"

namespace {
using dmatrix::portable::Code;
using Matrix = std::vector<std::vector<Extended>>;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
constexpr std::uint16_t kOneExponent = 0x3fff;

Extended PowerOfTwo(int exponent) {
    return vcl::float80::FromParts(static_cast<std::uint16_t>(kOneExponent + exponent), kTop);
}

Extended Determinant(const Matrix& m, Code code) {
    Matrix work = m;
    std::vector<const Extended*> source;
    std::vector<Extended*> w;
    for (std::size_t i = 0; i < m.size(); ++i) {
        source.push_back(m[i].data());
        w.push_back(work[i].data());
    }
    return dmatrix::portable::EliminationDeterminant(source.data(), w.data(),
                                                     static_cast<std::int32_t>(m.size()), code);
}

// The value element (j, k) holds before elimination step i (i < min(j, k)), from the plain
// elimination, whose values are the kernels' (each element goes through its steps in the same
// order); and that step's product r(j, i) x w(i, k).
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

// An n x n matrix of safe factors of both signs, exponents in [-2, 2].
Matrix SafeFactors(std::size_t n, std::mt19937_64& engine) {
    Matrix a(n, std::vector<Extended>(n));
    for (auto& row : a)
        for (auto& x : row) {
            const auto exponent = static_cast<int>(engine() % 5) - 2;
            const auto sign = static_cast<std::uint16_t>(engine() % 2 == 0 ? 0 : 0x8000);
            x = vcl::float80::FromParts(
                static_cast<std::uint16_t>(sign | (kOneExponent + exponent)), engine() | kTop);
        }
    return a;
}

TEST(LaneCode, DeterminantIsTheScalarCodesWhereOneLaneLeavesTheFastSteps) {
    if (!dmatrix::portable::Runs(Code::kLanes)) GTEST_SKIP() << "no lanes on this processor";
    // The element (j, k) of a matrix of safe factors of both signs, moved so that at step i
    // it meets the step's product as one of the cases the lanes leave to the scalar step (or,
    // just inside them, take): on and right of the diagonal and below it, in every lane of a
    // row's eight and of each vector, with rows of one group and more and a group not full.
    const struct {
        const char* what;
        Extended times;  // the value before the step, as a multiple of the product
    } cases[] = {
        {"the top 64 bits cancelled or a zero", PowerOfTwo(0)},
        {"cancelled to the last bits", vcl::float80::FromParts(kOneExponent, kTop | 4)},
        {"61 places below the product", PowerOfTwo(-61)},
        {"62 places below the product", PowerOfTwo(-62)},
        {"61 places above the product", PowerOfTwo(61)},
        {"62 places above the product", PowerOfTwo(62)},
        {"the product's opposite", -PowerOfTwo(0)},
    };
    std::mt19937_64 engine(29);
    for (const std::size_t n : {5u, 11u, 19u}) {
        const Matrix a = SafeFactors(n, engine);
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
                        ASSERT_TRUE(vcl::float80::SameBits(Determinant(m, Code::kLanes),
                                                           Determinant(m, Code::kScalar)))
                            << n << " x " << n << ", element " << j << ", " << k << " at step " << i
                            << ": " << c.what;
                    }
                }
            }
        }
    }
}

TEST(LaneCode, DeterminantIsTheScalarCodesWhereAStepRoundsPastAllOnes) {
    if (!dmatrix::portable::Runs(Code::kLanes)) GTEST_SKIP() << "no lanes on this processor";
    // The first step of element (2, k), s - r x u with r = w(2, 0) / w(0, 0) = w(2, 0), whose
    // product or result has 64 bits of ones and rounds up to the next power of two, in every
    // lane, and a step after it; the rest of the matrix safe factors of both signs.
    using vcl::float80::FromParts;
    const struct {
        const char* what;
        Extended r, u, s;
    } cases[] = {
        // (2^63 + 1)(2^64 - 2) = 2^127 - 2: one place left, all ones and a half below.
        {"the product", FromParts(kOneExponent, kTop | 1),
         FromParts(kOneExponent, ~std::uint64_t{1}), PowerOfTwo(0)},
        // 1.5 - 2^-63 + (1 + 2^-63) / 2 = 2 - 2^-64, a tie above all ones.
        {"the sum", PowerOfTwo(0), -FromParts(kOneExponent - std::uint16_t{1}, kTop | 1),
         FromParts(kOneExponent, ~(kTop >> 1))},
    };
    std::mt19937_64 engine(31);
    for (const std::size_t n : {5u, 11u, 19u}) {
        const Matrix a = SafeFactors(n, engine);
        for (std::size_t k = 1; k < n; ++k) {
            for (const auto& c : cases) {
                Matrix m = a;
                m[0][0] = PowerOfTwo(0);
                m[2][0] = c.r;
                m[0][k] = c.u;
                m[2][k] = c.s;
                ASSERT_TRUE(vcl::float80::SameBits(Determinant(m, Code::kLanes),
                                                   Determinant(m, Code::kScalar)))
                    << n << " x " << n << ", element 2, " << k << ": " << c.what;
            }
        }
    }
}
}  // namespace
