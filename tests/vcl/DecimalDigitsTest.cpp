// Decimal digits from the value's bits: exact ties go to even, carries move the exponent, and
// the digits agree with the C library's own correctly rounded printf (read in the C locale)
// across the whole exponent range.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/support/Bits.h"
#include "vcl/core/float80/DecimalDigits.h"

using namespace testsupport::literals;

namespace {
TEST(DecimalDigits, TiesCarriesAndRangeEnds) {
    struct Case {
        Extended value;
        int significant;
        const char* digits;
        int exponent;
    };
    const Case cases[] = {
        {2.5_x80, 1, "2", 1},    // a tie: to even
        {3.5_x80, 1, "4", 1},    // a tie: to even
        {1.25_x80, 2, "12", 1},  // exactly 1.25: to even
        {1.375_x80, 3, "138", 1},
        {0x1.0000000000000002p0_x80, 21, "100000000000000000011", 1},  // 1 + 2^-63
        {9.96_x80, 2, "10", 2},                                        // 9.96 -> 10: one place up
        {999999999999999.5_x80, 15, "100000000000000", 16},
        {0.00390625_x80, 3, "391", -2},  // 2^-8 = 0.00390625
        {1e300_x80, 1, "1", 301},
        {0x1p-16445_x80, 15, "364519953188247", -4950},  // the smallest denormal
        {0x1.fffffffffffffffep16383_x80, 15, "118973149535723", 4933},
        {12345, 10, "1234500000", 5},  // shorter than asked: zeros appended
    };
    for (const Case& c : cases) {
        const Extended value = c.value;
        const vcl::DecimalDigits d = vcl::RoundToSignificantDigits(value, c.significant);
        EXPECT_EQ(d.digits, c.digits) << testsupport::HexImage(value);
        EXPECT_EQ(d.exponent, c.exponent) << testsupport::HexImage(value);
    }
}

#if defined(__GLIBC__)
// glibc's printf rounds the exact binary value correctly, ties to even: the two must agree
// digit for digit on values of every exponent, denormals included.
TEST(DecimalDigits, AgreeWithTheCLibrarysPrintfOnRandomValues) {
    if (!testsupport::kLongDoubleHoldsExtended)
        GTEST_SKIP() << "long double here cannot hold every 80-bit value";
    std::mt19937_64 engine(20261222);
    int wrong = 0;
    // One in four of any finite exponent (denormals among them), the rest
    // of the magnitudes a run meets.
    for (int i = 0; i < 50000; ++i) {
        const std::uint64_t bits = engine();
        auto signExponent = static_cast<std::uint16_t>(i % 4 == 0 ? engine() % 0x7FFF
                                                                  : 16383 - 70 + engine() % 140);
        std::uint64_t significand = bits | std::uint64_t{1} << 63;        // normal
        if (signExponent == 0) significand &= ~(std::uint64_t{1} << 63);  // denormal
        const Extended v = testsupport::FromParts(signExponent, significand);
        if (v == 0) continue;
        for (const int significant : {15, 21}) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.*Le", significant - 1,
                          testsupport::LongDoubleOf(v));
            const std::string text = buffer;  // d.ddd...e[+-]x
            const std::size_t e = text.find('e');
            std::string expectedDigits = text.substr(0, 1) + text.substr(2, e - 2);
            const int expectedExponent = std::stoi(text.substr(e + 1)) + 1;
            const vcl::DecimalDigits d = vcl::RoundToSignificantDigits(v, significant);
            if ((d.digits != expectedDigits || d.exponent != expectedExponent) && ++wrong <= 5)
                ADD_FAILURE() << testsupport::HexImage(v) << ": " << d.digits << " e" << d.exponent
                              << " where printf gives " << text;
        }
    }
    EXPECT_EQ(wrong, 0);
}
#endif
}  // namespace
