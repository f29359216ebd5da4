// The csv number columns on the format's boundary values: the decimal text reads back to the
// same ten bytes, and the image spells them sign and exponent first. Every encoding of the
// format, the x87's odd ones included, reads alike as text and as csv.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "cli/Format.h"
#include "tests/support/Bits.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/float80/Float80.h"

using testsupport::ExtendedOf;
using namespace testsupport::literals;

namespace {
#ifdef _WIN32
constexpr bool kFromCharsReadsLongDouble = false;
#else
constexpr bool kFromCharsReadsLongDouble = true;
#endif

struct Boundary {
    const char* name;
    Extended value;
    const char* image;
};

// Values whose shortest exact text needs all 21 digits, the ends of the normal and the
// subnormal range, a sign, and the stream's own unit.
const Boundary kBoundaries[] = {
    {"one", 1.0_x80, "3fff8000000000000000"},
    {"one and an ulp", 0x1.0000000000000002p0_x80, "3fff8000000000000001"},
    {"just below one", 0x1.fffffffffffffffep-1_x80, "3ffeffffffffffffffff"},
    {"1/32767", 0x8.001000200040008p-18_x80, "3ff08001000200040008"},
    {"negative", -12.5_x80, "c002c800000000000000"},
    {"largest", 0x1.fffffffffffffffep+16383_x80, "7ffeffffffffffffffff"},
    {"smallest normal", 0x1p-16382_x80, "00018000000000000000"},
    {"smallest subnormal", 0x1p-16445_x80, "00000000000000000001"},
    {"zero", 0.0_x80, "00000000000000000000"},
    {"minus zero", -0.0_x80, "80000000000000000000"},
};

TEST(CsvNumbers, DecimalReadsBackAndImageSpellsTheBytes) {
    for (const Boundary& b : kBoundaries) {
        SCOPED_TRACE(b.name);
        const Extended value = b.value;
        const std::string text = cli::ExactDecimal(value);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        // libstdc++'s from_chars refuses a subnormal result as out of range (it reads
        // through strtold and takes its ERANGE for a failure); strtold below still reads it.
        // On MinGW it reads long double only to double's precision and range.
        // A 128-bit quad reads the smallest normal's text, a little below it, as a subnormal.
        // Where long double cannot hold every 80-bit value (32-bit ARM, POWER's double-double),
        // the C library's reading is no measure.
        const int biased = vcl::float80::BiasedExponentOf(value);
        const bool smallestNormal =
            biased == 1 && vcl::float80::SignificandOf(value) == vcl::float80::kIntegerBit;
        const bool zero = vcl::float80::EncodingOf(value) == vcl::float80::Encoding::Zero;
        if (testsupport::kLongDoubleHoldsExtended && kFromCharsReadsLongDouble &&
            ((biased >= 1 && !smallestNormal) || (STREAMDET_X87 && smallestNormal) || zero)) {
            long double back = 1;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(result.ec, std::errc()) << text;
            EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
            EXPECT_SAME_BITS(ExtendedOf(back), value) << text;
        }
        // What a C program reading the file gets in its default locale.
        if (testsupport::kLongDoubleHoldsExtended) {
            EXPECT_SAME_BITS(ExtendedOf(std::strtold(text.c_str(), nullptr)), value) << text;
        }
        EXPECT_EQ(vcl::float80::HexImage(value), b.image);
        Extended read = 0;
        EXPECT_TRUE(vcl::float80::ReadHexImage(b.image, read));
        EXPECT_SAME_BITS(read, value);
    }
}

// 21 significant digits, always: a shorter text could read back to a neighbour.
TEST(CsvNumbers, DecimalHasTwentyOneSignificantDigits) {
    EXPECT_EQ(cli::ExactDecimal(1.0_x80), "1.00000000000000000000e+00");
    EXPECT_EQ(cli::ExactDecimal(0x1.0000000000000002p0_x80), "1.00000000000000000011e+00");
    EXPECT_EQ(cli::ExactDecimal(-12.5_x80), "-1.25000000000000000000e+01");
}

// Each encoding as the x87 unit reads it (checked there: adding zero makes the unit write the
// value in its regular encoding, or raise "invalid" and give NaN), the same in both formats: a
// pseudo-denormal is the value of its bits with exponent 1, and unnormals, pseudo-infinities
// and pseudo-NaNs are NaN. The csv keeps the sign.
TEST(EveryEncoding, ReadsAlikeAsTextAndCsv) {
    using vcl::float80::Encoding;
    struct Case {
        std::uint16_t signExponent;
        std::uint64_t significand;
        Encoding encoding;
        const char* text;
        const char* csv;
    };
    const Case cases[] = {
        {0x0000, 0x0000000000000000, Encoding::Zero, "0", "0.00000000000000000000e+00"},
        {0x8000, 0x0000000000000000, Encoding::Zero, "0", "-0.00000000000000000000e+00"},
        {0x0000, 0x0000000000000001, Encoding::Subnormal, "3.64519953188247E-4951",
         "3.64519953188247460253e-4951"},
        {0x0000, 0x7FFFFFFFFFFFFFFF, Encoding::Subnormal, "3.36210314311209E-4932",
         "3.36210314311209350590e-4932"},
        {0x3FFF, 0x8000000000000000, Encoding::Normal, "1", "1.00000000000000000000e+00"},
        {0x0001, 0x8000000000000000, Encoding::Normal, "3.36210314311209E-4932",
         "3.36210314311209350626e-4932"},
        {0x7FFF, 0x8000000000000000, Encoding::Infinity, "INF", "inf"},
        {0xFFFF, 0x8000000000000000, Encoding::Infinity, "-INF", "-inf"},
        {0x7FFF, 0xC000000000000000, Encoding::NaN, "NAN", "nan"},
        {0xFFFF, 0xC000000000000000, Encoding::NaN, "NAN", "-nan"},  // the unit's default NaN
        {0x7FFF, 0x8000000000000001, Encoding::NaN, "NAN", "nan"},   // signalling
        {0x0000, 0x8000000000000000, Encoding::PseudoDenormal, "3.36210314311209E-4932",
         "3.36210314311209350626e-4932"},  // 2^-16382, the smallest normal's value
        {0x0000, 0x8000000000000001, Encoding::PseudoDenormal, "3.36210314311209E-4932",
         "3.36210314311209350663e-4932"},
        {0x8000, 0xC000000000000000, Encoding::PseudoDenormal, "-5.04315471466814E-4932",
         "-5.04315471466814025939e-4932"},
        {0x0000, 0xFFFFFFFFFFFFFFFF, Encoding::PseudoDenormal, "6.72420628622419E-4932",
         "6.72420628622418701216e-4932"},
        {0x3FFF, 0x4000000000000000, Encoding::Unnormal, "NAN", "nan"},
        {0x3FFF, 0x0000000000000000, Encoding::Unnormal, "NAN", "nan"},  // exponent, no bits
        {0x8001, 0x7FFFFFFFFFFFFFFF, Encoding::Unnormal, "NAN", "-nan"},
        {0x7FFE, 0x7FFFFFFFFFFFFFFF, Encoding::Unnormal, "NAN", "nan"},
        {0x7FFF, 0x0000000000000000, Encoding::PseudoInfinity, "NAN", "nan"},
        {0xFFFF, 0x0000000000000000, Encoding::PseudoInfinity, "NAN", "-nan"},
        {0x7FFF, 0x4000000000000000, Encoding::PseudoNaN, "NAN", "nan"},
        {0x7FFF, 0x0000000000000001, Encoding::PseudoNaN, "NAN", "nan"},
    };
    for (const Case& c : cases) {
        const Extended value = testsupport::FromParts(c.signExponent, c.significand);
        SCOPED_TRACE(testsupport::HexImage(value));
        EXPECT_EQ(vcl::float80::EncodingOf(value), c.encoding);
        EXPECT_EQ(vcl::FloatToStr(value, '.'), c.text);
        EXPECT_EQ(cli::ExactDecimal(value), c.csv);
        // The unit agrees: times one, it writes the value in its regular encoding, or NaN
        // (elsewhere the portable arithmetic, which reads them as the unit does).
#if STREAMDET_X87
        volatile long double one = 1;  // multiplied at run time, by the unit
#else
        const Extended one = 1;
#endif
        const Extended regular = value * one;
        EXPECT_EQ(vcl::float80::ReadingOf(regular), vcl::float80::ReadingOf(value))
            << "the unit reads it as " << testsupport::HexImage(regular);
        if (vcl::float80::ReadingOf(value) != vcl::float80::Reading::NotANumber) {
            EXPECT_EQ(cli::ExactDecimal(regular), c.csv);
        }
        // The runner's two lines of a step with this value in both places.
        const cli::StepResult step{7, 56, value, value};
        EXPECT_EQ(cli::TextLine(step, "."),
                  std::string("7\tX2[0][0] = ") + c.text + "\tdet = " + c.text + "\n");
        EXPECT_EQ(cli::CsvLine(step), std::string("7,56,") + c.csv + "," + c.csv + "," +
                                          testsupport::HexImage(value) + "," +
                                          testsupport::HexImage(value) + "\n");
    }
}
}  // namespace
