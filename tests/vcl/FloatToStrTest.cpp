// Number formatting: 15 significant digits, the fixed/scientific rule, the separator.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "tests/support/Bits.h"
#include "vcl/core/FloatToStr.h"

TEST(FloatToStr, TableOfCases) {
    struct Case {
        long double value;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {0, '.', "0"},
        {-0.0L, '.', "0"},
        {1, '.', "1"},
        {-2.5L, ',', "-2,5"},
        {12.3456789012345L, '.', "12.3456789012345"},
        {12.3456789012345L, ',', "12,3456789012345"},
        {0.1L, '.', "0.1"},
        {1.0L / 3, '.', "0.333333333333333"},
        {2.0L / 3, '.', "0.666666666666667"},
        {131.0L / 32767, ',', "0,00399792474135563"},
        // e = -3 is still fixed, e = -4 is scientific.
        {0.000123L, '.', "0.000123"},
        {0.0001L, '.', "0.0001"},
        {0.00009999999999999999L, '.', "0.0001"},  // rounds up into e = -3
        {0.000015L, '.', "1.5E-5"},
        {-0.000015L, ',', "-1,5E-5"},
        // e = 15 is fixed, e = 16 scientific.
        {999999999999999.0L, '.', "999999999999999"},
        {999999999999999.5L, '.', "1E15"},
        {999999999999999.4L, '.', "999999999999999"},
        {1234567890123456.0L, '.', "1.23456789012346E15"},
        {1e15L, ',', "1E15"},
        {100, '.', "100"},
        {123456789012345678.0L, '.', "1.23456789012346E17"},
        {1e300L, '.', "1E300"},
        {0x1p-16445L, '.', "3.64519953188247E-4951"},
        {std::numeric_limits<long double>::max(), '.', "1.18973149535723E4932"},
        {std::numeric_limits<long double>::infinity(), '.', "INF"},
        {-std::numeric_limits<long double>::infinity(), '.', "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), '.', "NAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::FloatToStr(c.value, c.separator), c.text) << testsupport::HexImage(c.value);
}

TEST(FloatToStr, IgnoresTheCLibraryLocale) {
    // Whatever the C library's numeric locale, the separator is the one passed in.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_EQ(vcl::FloatToStr(1.5L, ','), "1,5");
    EXPECT_EQ(FloatToStr(1.5L), "1.5");  // the layer's default separator
    std::setlocale(LC_NUMERIC, saved.c_str());
}
