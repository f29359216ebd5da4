// The csv number columns on the format's boundary values: the decimal text reads back to the
// same ten bytes, and the image spells them sign and exponent first.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cli/Format.h"
#include "tests/support/Bits.h"

using testsupport::ExtendedOf;

namespace {
#ifdef _WIN32
constexpr bool kFromCharsReadsLongDouble = false;
#else
constexpr bool kFromCharsReadsLongDouble = true;
#endif

struct Boundary {
    const char* name;
    long double value;
    const char* image;
};

// Values whose shortest exact text needs all 21 digits, the ends of the normal and the
// subnormal range, a sign, and the stream's own unit.
const Boundary kBoundaries[] = {
    {"one", 1.0L, "3fff8000000000000000"},
    {"one and an ulp", 0x1.0000000000000002p0L, "3fff8000000000000001"},
    {"just below one", 0x1.fffffffffffffffep-1L, "3ffeffffffffffffffff"},
    {"1/32767", 0x8.001000200040008p-18L, "3ff08001000200040008"},
    {"negative", -12.5L, "c002c800000000000000"},
    {"largest", 0x1.fffffffffffffffep+16383L, "7ffeffffffffffffffff"},
    {"smallest normal", 0x1p-16382L, "00018000000000000000"},
    {"smallest subnormal", 0x1p-16445L, "00000000000000000001"},
    {"zero", 0.0L, "00000000000000000000"},
    {"minus zero", -0.0L, "80000000000000000000"},
};

TEST(CsvNumbers, DecimalReadsBackAndImageSpellsTheBytes) {
    for (const Boundary& b : kBoundaries) {
        SCOPED_TRACE(b.name);
        const Extended value = ExtendedOf(b.value);
        const std::string text = cli::ExactDecimal(value);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // libstdc++'s from_chars refuses a subnormal result as out of range (it reads
        // through strtold and takes its ERANGE for a failure); strtold below still reads it.
        // On MinGW it reads long double only to double's precision and range.
        // A 128-bit quad reads the smallest normal's text, a little below it, as a subnormal.
        if (kFromCharsReadsLongDouble &&
            (std::fabs(b.value) > 0x1p-16382L || (STREAMDET_X87 && b.value == 0x1p-16382L) ||
             b.value == 0)) {
            long double back = 1;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(result.ec, std::errc()) << text;
            EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
            EXPECT_SAME_BITS(ExtendedOf(back), value) << text;
        }
        // What a C program reading the file gets in its default locale.
        EXPECT_SAME_BITS(ExtendedOf(std::strtold(text.c_str(), nullptr)), value) << text;
        EXPECT_EQ(vcl::float80::HexImage(value), b.image);
        Extended read = 0;
        EXPECT_TRUE(vcl::float80::ReadHexImage(b.image, read));
        EXPECT_SAME_BITS(read, value);
    }
}

// 21 significant digits, always: a shorter text could read back to a neighbour.
TEST(CsvNumbers, DecimalHasTwentyOneSignificantDigits) {
    EXPECT_EQ(cli::ExactDecimal(ExtendedOf(1.0L)), "1.00000000000000000000e+00");
    EXPECT_EQ(cli::ExactDecimal(ExtendedOf(0x1.0000000000000002p0L)), "1.00000000000000000011e+00");
    EXPECT_EQ(cli::ExactDecimal(ExtendedOf(-12.5L)), "-1.25000000000000000000e+01");
}
}  // namespace
