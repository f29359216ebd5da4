// Number formatting: 15 significant digits, the fixed/scientific rule, the separator.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/Bits.h"
#include "tests/support/CommaLocale.h"
#include "vcl/core/FloatToStr.h"

using namespace testsupport::literals;

namespace {
// Each case runs in the C library locale C and in one whose separator is a comma: the digits
// and the separator never come from the C library's locale (printf and the streams would
// take its comma).
class FloatToStrInLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved_ = previous ? previous : "C";
        testsupport::FindCommaLocale();
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam();
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

INSTANTIATE_TEST_SUITE_P(Locales, FloatToStrInLocale,
                         ::testing::Values("C", testsupport::kCommaLocale),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? "C" : "Comma";
                         });
}  // namespace

TEST_P(FloatToStrInLocale, TableOfCases) {
    struct Case {
        Extended value;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {0, '.', "0"},
        {-0.0_x80, '.', "0"},
        {1, '.', "1"},
        {-2.5_x80, ',', "-2,5"},
        {12.3456789012345_x80, '.', "12.3456789012345"},
        {12.3456789012345_x80, ',', "12,3456789012345"},
        {0.1_x80, '.', "0.1"},
        {1.0_x80 / 3, '.', "0.333333333333333"},
        {2.0_x80 / 3, '.', "0.666666666666667"},
        {131.0_x80 / 32767, ',', "0,00399792474135563"},
        // e = -3 is still fixed, e = -4 is scientific.
        {0.000123_x80, '.', "0.000123"},
        {0.0001_x80, '.', "0.0001"},
        {0.00009999999999999999_x80, '.', "0.0001"},  // rounds up into e = -3
        {0.000015_x80, '.', "1.5E-5"},
        {-0.000015_x80, ',', "-1,5E-5"},
        // e = 15 is fixed, e = 16 scientific.
        {999999999999999.0_x80, '.', "999999999999999"},
        {999999999999999.5_x80, '.', "1E15"},
        {999999999999999.4_x80, '.', "999999999999999"},
        {1234567890123456.0_x80, '.', "1.23456789012346E15"},
        {1e15_x80, ',', "1E15"},
        {100, '.', "100"},
        {123456789012345678.0_x80, '.', "1.23456789012346E17"},
        {1e300_x80, '.', "1E300"},
        {0x1p-16445_x80, '.', "3.64519953188247E-4951"},
        {0x1.fffffffffffffffep+16383_x80, '.', "1.18973149535723E4932"},  // the largest
        {testsupport::FromParts(0x7FFF, 0x8000000000000000), '.', "INF"},
        {testsupport::FromParts(0xFFFF, 0x8000000000000000), '.', "-INF"},
        {testsupport::FromParts(0x7FFF, 0xC000000000000000), '.', "NAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::FloatToStr(c.value, c.separator), c.text) << testsupport::HexImage(c.value);
}

TEST(FloatToStr, IgnoresTheCLibraryLocale) {
    // Whatever the C library's numeric locale, the separator is the one passed in.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    testsupport::FindCommaLocale();
    for (const char* locale : {"C", testsupport::kCommaLocale}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr);
        EXPECT_EQ(vcl::FloatToStr(1.5_x80, ','), "1,5");
        EXPECT_EQ(FloatToStr(1.5_x80), "1.5");  // the layer's default separator
        EXPECT_EQ(vcl::FloatToStr(-1234567890123456.0_x80, '.'), "-1.23456789012346E15");
    }
    // The C library does use the comma there: the locale can show a leak.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The encodings the x87 format has and IEEE formats lack, read as the unit reads them: a
// pseudo-denormal is the normal number with exponent 1 and the same significand; unnormals,
// pseudo-infinities and pseudo-NaNs are invalid operands, so NaN. Each text also agrees with
// the unit's own reading (adding zero makes it write the value in its regular encoding).
TEST_P(FloatToStrInLocale, EncodingsOnlyTheX87FormatHas) {
    struct Case {
        std::uint16_t signExponent;
        std::uint64_t significand;
        const char* text;
    };
    const Case cases[] = {
        {0x0000, 0x8000000000000000, "3.36210314311209E-4932"},  // pseudo-denormal = 2^-16382
        {0x0000, 0x8000000000000001, "3.36210314311209E-4932"},
        {0x8000, 0xC000000000000000, "-5.04315471466814E-4932"},  // -1.5 * 2^-16382
        {0x0000, 0xFFFFFFFFFFFFFFFF, "6.72420628622419E-4932"},
        {0x0000, 0x7FFFFFFFFFFFFFFF, "3.36210314311209E-4932"},  // largest true denormal
        {0x3FFF, 0x4000000000000000, "NAN"},                     // unnormal
        {0x3FFF, 0x0000000000000000, "NAN"},                     // unnormal zero
        {0x0001, 0x7FFFFFFFFFFFFFFF, "NAN"},                     // unnormal, smallest exponent
        {0x7FFF, 0x0000000000000000, "NAN"},                     // pseudo-infinity
        {0xFFFF, 0x0000000000000000, "NAN"},
        {0x7FFF, 0x4000000000000000, "NAN"},  // pseudo-NaN
        {0xFFFF, 0xC000000000000000, "NAN"},  // negative quiet NaN
        {0x7FFF, 0x8000000000000001, "NAN"},  // signalling NaN
        {0x8000, 0x0000000000000000, "0"},
    };
    for (const Case& c : cases) {
        const Extended value = testsupport::FromParts(c.signExponent, c.significand);
        EXPECT_EQ(vcl::FloatToStr(value, '.'), c.text) << testsupport::HexImage(value);
#if STREAMDET_X87
        volatile long double zero = 0;  // added at run time, by the unit
#else
        const Extended zero = 0;
#endif
        const Extended regular = value + zero;
        EXPECT_EQ(vcl::FloatToStr(regular, '.'), c.text)
            << testsupport::HexImage(value) << " read by the unit as "
            << testsupport::HexImage(regular);
    }
}
