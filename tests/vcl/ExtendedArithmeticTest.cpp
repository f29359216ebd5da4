// The portable arithmetic against the x87 unit of this machine, bit for bit: every pair of a
// table of boundary values through each operation, and reproducible random operand pairs of
// every exponent (STREAMDET_ARITHMETIC_PAIRS sets how many; the deep checks run many more).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BoundaryValues.h"
#include "tests/support/X87Reference.h"
#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"

namespace {
using vcl::float80::Bits;

struct Operation {
    const char* name;
    Bits (*portable)(Bits, Bits);
    Bits (*x87)(Bits, Bits);
};

// Division by a divisor prepared once (its reciprocal), as the elimination divides.
Bits DivideByPrepared(Bits a, Bits b) {
    return vcl::float80::DivideBy(a, vcl::float80::PrepareDivisor(b));
}

const Operation kOperations[] = {
    {"+", vcl::float80::Add, x87_reference::Add},
    {"-", vcl::float80::Subtract, x87_reference::Subtract},
    {"*", vcl::float80::Multiply, x87_reference::Multiply},
    {"/", vcl::float80::Divide, x87_reference::Divide},
    {"/ (prepared)", DivideByPrepared, x87_reference::Divide},
};

std::string Hex(Bits b) { return vcl::float80::HexImage(vcl::float80::FromBits(b)); }

// Compares one pair through every operation; false (and a failure naming the pair) on the
// first difference.
bool SameAsTheUnit(Bits a, Bits b) {
    for (const Operation& op : kOperations) {
        const Bits expected = op.x87(a, b);
        const Bits actual = op.portable(a, b);
        if (actual == expected) continue;
        ADD_FAILURE() << Hex(a) << " " << op.name << " " << Hex(b) << ": " << Hex(actual)
                      << " where the unit gives " << Hex(expected);
        return false;
    }
    return true;
}

using testsupport::BoundaryValues;
using testsupport::Value;

TEST(ExtendedArithmetic, EveryPairOfBoundaryValuesAsTheUnit) {
    const std::vector<Bits> values = BoundaryValues();
    int failures = 0;
    for (const Bits a : values)
        for (const Bits b : values)
            if (!SameAsTheUnit(a, b) && ++failures == 20) return;
}

TEST(ExtendedArithmetic, ExactResultsOfTheDocumentedKinds) {
    // A few results spelt out, so that a reference gone wrong cannot hide a wrong rule.
    using vcl::float80::kDefaultNaN;
    const Bits one = Value(0x3FFF, 0x8000000000000000);
    const Bits inf = Value(0x7FFF, 0x8000000000000000);
    const Bits negativeZero = Value(0x8000, 0);
    EXPECT_EQ(vcl::float80::Subtract(inf, inf), kDefaultNaN);
    EXPECT_EQ(vcl::float80::Multiply(Value(0, 0), inf), kDefaultNaN);
    EXPECT_EQ(vcl::float80::Divide(Value(0, 0), Value(0, 0)), kDefaultNaN);
    EXPECT_EQ(
        vcl::float80::Add(Value(0x3FFF, 0x4000000000000000), Value(0x7FFF, 0xC000000000000001)),
        kDefaultNaN);  // an unnormal beats a quiet NaN
    EXPECT_EQ(vcl::float80::Subtract(one, one), Value(0, 0));
    EXPECT_EQ(vcl::float80::Add(negativeZero, negativeZero), negativeZero);
    // A quiet NaN before a signalling one of larger payload; ties go to the positive sign.
    EXPECT_EQ(
        vcl::float80::Add(Value(0x7FFF, 0xA000000000000000), Value(0xFFFF, 0xC000000000000001)),
        Value(0xFFFF, 0xC000000000000001));
    EXPECT_EQ(vcl::float80::Multiply(Value(0xFFFF, 0xC000000000000001),
                                     Value(0x7FFF, 0xC000000000000001)),
              Value(0x7FFF, 0xC000000000000001));
    // Ties at the last place go to even: 1 + 2^-64 is 1, (1 + 2^-63) + 2^-64 rounds up.
    EXPECT_EQ(vcl::float80::Add(one, Value(0x3FBF, 0x8000000000000000)), one);
    EXPECT_EQ(
        vcl::float80::Add(Value(0x3FFF, 0x8000000000000001), Value(0x3FBF, 0x8000000000000000)),
        Value(0x3FFF, 0x8000000000000002));
    // Gradual underflow: half the smallest normal is a denormal, exactly; a pseudo-denormal
    // comes back canonical.
    EXPECT_EQ(
        vcl::float80::Divide(Value(0x0001, 0x8000000000000000), Value(0x4000, 0x8000000000000000)),
        Value(0x0000, 0x4000000000000000));
    EXPECT_EQ(vcl::float80::Add(Value(0x0000, 0x8000000000000001), Value(0, 0)),
              Value(0x0001, 0x8000000000000001));
}

// Operands of every exponent: each draw picks a shape, so that normals of the whole range,
// denormals, exponents close to the other operand's (cancellation, ties, long carries),
// significands with few bits set, and products and quotients at the edges of the range all
// come up often; the odd encodings and the NaNs come up now and then.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    std::pair<Bits, Bits> Next() {
        Bits a = One();
        Bits b = One();
        const int exponentA = a.signExponent & 0x7FFF;
        const auto near = [&](int centre, int spread) {
            const int e = centre + static_cast<int>(random_() % (2 * spread + 1)) - spread;
            return static_cast<std::uint16_t>((b.signExponent & 0x8000) | (e & 0x7FFF));
        };
        switch (random_() % 8) {
            case 0:  // close to a: additions that cancel or carry, ties
                b.signExponent = near(exponentA, 70);
                break;
            case 1:  // products near the underflow threshold
                b.signExponent = near(16383 - exponentA, 70);
                break;
            case 2:  // products near the overflow threshold
                b.signExponent = near(0x7FFE + 16383 - exponentA, 70);
                break;
            case 3:  // quotients near the underflow threshold
                b.signExponent = near(exponentA + 16383, 70);
                break;
            default:
                break;
        }
        return {a, b};
    }

private:
    Bits One() {
        std::uint64_t significand = random_();
        auto signExponent = static_cast<std::uint16_t>(random_());
        switch (random_() % 8) {
            case 0:  // anything at all, odd encodings included
                break;
            case 1:  // denormals and pseudo-denormals of every width
                signExponent &= 0x8000;
                significand >>= random_() % 64;
                break;
            case 2:  // few bits set: exact results and ties
                significand = (std::uint64_t{1} << 63) | (significand >> (random_() % 64)) |
                              (random_() % 2 == 0 ? 0 : 1);
                significand &= ~(random_() >> (random_() % 64)) | (std::uint64_t{1} << 63);
                break;
            case 3:  // runs of ones: long carries
                significand = ~std::uint64_t{0} << (random_() % 64);
                break;
            default:  // normals (sometimes infinities and NaNs) of every exponent
                significand |= std::uint64_t{1} << 63;
                break;
        }
        return {significand, signExponent};
    }

    std::mt19937_64 random_;
};

std::int64_t PairsToCheck() {
    const char* text = std::getenv("STREAMDET_ARITHMETIC_PAIRS");
    return text == nullptr ? 1000000 : std::strtoll(text, nullptr, 10);
}

TEST(ExtendedArithmetic, RandomPairsOfEveryExponentAsTheUnit) {
    Operands operands(20261224);
    const std::int64_t pairs = PairsToCheck();
    int failures = 0;
    for (std::int64_t i = 0; i < pairs; ++i) {
        const auto [a, b] = operands.Next();
        if (!SameAsTheUnit(a, b) && ++failures == 20) return;
    }
}

#if defined(__SIZEOF_INT128__)
// The 128-bit steps written for compilers without a 128-bit type, against that type.
TEST(ExtendedArithmetic, WideStepsWithoutA128BitTypeAsWithIt) {
    namespace detail = vcl::float80::arithmetic_detail;
    // The largest partial products, where a column of the halves' sums is at its fullest.
    constexpr std::uint64_t kOnes = ~std::uint64_t{0};
    for (const auto& [a, b] : {std::pair{kOnes, kOnes}, std::pair{kOnes, std::uint64_t{1}},
                               std::pair{kOnes, std::uint64_t{0xFFFFFFFF}},
                               std::pair{std::uint64_t{0xFFFFFFFF00000000}, kOnes},
                               std::pair{std::uint64_t{0x00000000FFFFFFFF}, kOnes}}) {
        const detail::Wide expected = detail::MultiplyWide(a, b);
        const detail::Wide halves = detail::MultiplyWideByHalves(a, b);
        EXPECT_TRUE(halves.hi == expected.hi && halves.lo == expected.lo) << a << " x " << b;
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // Full-width and short operands, and divisors with the top bit set, as Divide uses.
        const std::uint64_t a = random() >> (random() % 4 == 0 ? random() % 64 : 0);
        const std::uint64_t b = random() >> (random() % 4 == 0 ? random() % 64 : 0);
        const detail::Wide expected = detail::MultiplyWide(a, b);
        const detail::Wide halves = detail::MultiplyWideByHalves(a, b);
        ASSERT_TRUE(halves.hi == expected.hi && halves.lo == expected.lo) << a << " x " << b;
        const std::uint64_t d = random() | (std::uint64_t{1} << 63);
        const std::uint64_t hi = random() % d;
        const std::uint64_t lo = random();
        std::uint64_t r1 = 0, r2 = 0;
        const std::uint64_t q1 = detail::DivideWide(hi, lo, d, r1);
        const std::uint64_t q2 = detail::DivideWideBitwise(hi, lo, d, r2);
        ASSERT_TRUE(q1 == q2 && r1 == r2) << hi << ":" << lo << " / " << d;
    }
}
#endif

// The division step from a reciprocal against the plain 128/64-bit division, at the edges
// of its range (numerator just under the divisor x 2^64, divisors at both ends) and at random.
TEST(ExtendedArithmetic, DivisionByReciprocalAsPlainDivision) {
    namespace detail = vcl::float80::arithmetic_detail;
    constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    struct Case {
        std::uint64_t hi, lo, d;
    };
    std::vector<Case> cases = {
        {0, 0, kTop},
        {0, 1, kTop},
        {kTop - 1, kAllOnes, kTop},
        {0, kAllOnes, kAllOnes},
        {kAllOnes - 1, kAllOnes, kAllOnes},
        {kAllOnes - 1, 0, kAllOnes},
        {kTop, 0, kTop + 1},
        {kTop, kAllOnes, kTop + 1},
        {1, 0, kTop | 1},
    };
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t d = random() | kTop;
        cases.push_back({random() % d, random(), d});
    }
    for (const Case& c : cases) {
        std::uint64_t expectedRemainder = 0, remainder = 0;
        const std::uint64_t expected = detail::DivideWide(c.hi, c.lo, c.d, expectedRemainder);
        const std::uint64_t q =
            detail::DivideByReciprocal(c.hi, c.lo, c.d, detail::ReciprocalOf(c.d), remainder);
        ASSERT_TRUE(q == expected && remainder == expectedRemainder)
            << c.hi << ":" << c.lo << " / " << c.d;
    }
}

// The product's multiply-add on unpacked positive values against the unit's two roundings:
// the terms' exponents at every distance around the width of the significand (where the
// smaller term leaves only round and sticky bits, or nothing), sums that carry out of the top
// or round up to it, products that round up to the next power of two, and ties.
TEST(ExtendedArithmetic, MultiplyAddOfPositiveSafeFactorsAsTheUnit) {
    using vcl::float80::MagnitudeOf;
    constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    const auto check = [](Bits s, Bits a, Bits b) {
        const Bits expected = x87_reference::Add(x87_reference::Multiply(a, b), s);
        const Bits actual = vcl::float80::BitsOf(vcl::float80::AddProductOfPositiveSafeFactors(
            MagnitudeOf(s), MagnitudeOf(a), MagnitudeOf(b)));
        if (actual == expected) return true;
        ADD_FAILURE() << Hex(s) << " + " << Hex(a) << " * " << Hex(b) << ": " << Hex(actual)
                      << " where the unit gives " << Hex(expected);
        return false;
    };
    // a x b with a = 1 + 2^-63, b = 2 - 2^-62: 2 - 2^-63 - 2^-125 exactly, rounded up to 2.
    const Bits roundsUp[] = {Value(0x3FFF, kTop + 1), Value(0x3FFF, kAllOnes - 1)};
    const std::uint64_t significands[] = {kTop, kTop + 1, kTop | (kTop >> 1), kAllOnes - 1,
                                          kAllOnes};
    for (int distance = -70; distance <= 70; ++distance) {
        for (const std::uint64_t sm : significands) {
            for (const std::uint64_t pm : significands) {
                const Bits s = Value(static_cast<std::uint16_t>(0x3FFF + distance), sm);
                if (!check(s, Value(0x3FFF, pm), Value(0x3FFF, kTop))) return;
                if (!check(s, roundsUp[0], roundsUp[1])) return;
            }
        }
    }
    std::mt19937_64 random(13);
    const auto factor = [&random](int spread) {
        const int e = 0x3FFF + static_cast<int>(random() % (2 * spread + 1)) - spread;
        return Value(static_cast<std::uint16_t>(e), random() | kTop);
    };
    for (int i = 0; i < 200000; ++i) {
        const Bits a = factor(3840), b = factor(3840);
        const int productExponent = (a.signExponent + b.signExponent) - 0x3FFF;
        const int e = productExponent + static_cast<int>(random() % 141) - 70;
        const Bits s = Value(static_cast<std::uint16_t>(e), random() | kTop);
        if (!check(s, a, b)) return;
    }
}

// The elimination's multiply-subtract against the unit's two roundings: every boundary value
// as the minuend (the classes the fast path hands over), and minuends of both signs at every
// distance around the width of the significand from products of both signs, with equal
// exponents where either magnitude is the larger or both are the same (a zero).
TEST(ExtendedArithmetic, MultiplySubtractOfSafeFactorsAsTheUnit) {
    constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    int failures = 0;
    const auto check = [&failures](Bits s, Bits a, Bits b) {
        const Bits expected = x87_reference::Subtract(s, x87_reference::Multiply(a, b));
        const Bits actual = vcl::float80::SubtractProductOfSafeFactors(s, a, b);
        if (actual == expected) return true;
        ADD_FAILURE() << Hex(s) << " - " << Hex(a) << " * " << Hex(b) << ": " << Hex(actual)
                      << " where the unit gives " << Hex(expected);
        return ++failures < 20;
    };
    const Bits one = Value(0x3FFF, kTop);
    const Bits factors[] = {Value(0x3FFF, kTop + 1), Value(0x3FFF, kAllOnes - 1),
                            Value(0xBFFF, kTop | (kTop >> 1)), Value(0xBFFF, kAllOnes)};
    for (const Bits s : BoundaryValues())
        for (const Bits a : factors)
            if (!check(s, a, one)) return;
    const std::uint64_t significands[] = {kTop, kTop + 1, kTop | (kTop >> 1), kAllOnes - 1,
                                          kAllOnes};
    for (int distance = -70; distance <= 70; ++distance)
        for (const std::uint16_t sign : {0x0000, 0x8000})
            for (const std::uint64_t sm : significands)
                for (const Bits a : factors)
                    if (!check(Value(static_cast<std::uint16_t>(sign | (0x3FFF + distance)), sm), a,
                               one))
                        return;
    std::mt19937_64 random(17);
    for (int i = 0; i < 200000; ++i) {
        const auto factor = [&random](int exponent) {
            return Value(static_cast<std::uint16_t>((random() % 2 == 0 ? 0 : 0x8000) | exponent),
                         random() | kTop);
        };
        const Bits a = factor(0x3FFF + static_cast<int>(random() % 7681) - 3840);
        const Bits b = factor(0x3FFF + static_cast<int>(random() % 7681) - 3840);
        const int productExponent = (a.signExponent & 0x7FFF) + (b.signExponent & 0x7FFF) - 0x3FFF;
        Bits s = factor(productExponent + static_cast<int>(random() % 141) - 70);
        if (random() % 8 == 0) s.significand = x87_reference::Multiply(a, b).significand;
        if (!check(s, a, b)) return;
    }
}

TEST(ExtendedArithmetic, ComparisonAsTheUnit) {
    // == as the unit answers it, over the boundary values (NaNs and odd encodings unordered).
    const std::vector<Bits> values = BoundaryValues();
    for (const Bits a : values) {
        for (const Bits b : values) {
            const Extended x = vcl::float80::FromBits(a);
            const Extended y = vcl::float80::FromBits(b);
            EXPECT_EQ(vcl::float80::Equal(a, b), x == y) << Hex(a) << " == " << Hex(b);
        }
    }
}
}  // namespace
