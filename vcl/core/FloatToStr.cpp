#include "vcl/core/FloatToStr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vcl {
char DecimalSeparator = '.';

namespace {
constexpr int kSignificantDigits = 15;

// The value rounded to 15 significant digits: digits d1..dn (no trailing zeros) and the
// exponent e of 0.d1d2... x 10^e.
struct Rounded {
    AnsiString digits;
    int exponent;
};

Rounded RoundTo15(long double magnitude) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                std::chars_format::scientific, kSignificantDigits - 1);
    // buffer holds "d.dddddddddddddde[+-]XX..."
    const char* end = result.ptr;
    const char* mark = buffer;
    while (mark != end && *mark != 'e') ++mark;
    Rounded rounded;
    for (const char* p = buffer; p != mark; ++p)
        if (*p != '.') rounded.digits.push_back(*p);
    int scientificExponent = 0;
    const char* exponentText = mark + 1;
    if (*exponentText == '+') ++exponentText;
    std::from_chars(exponentText, end, scientificExponent);
    while (rounded.digits.size() > 1 && rounded.digits.back() == '0') rounded.digits.pop_back();
    rounded.exponent = scientificExponent + 1;
    return rounded;
}
}  // namespace

AnsiString FloatToStr(long double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    AnsiString text = value < 0 ? "-" : "";
    const Rounded r = RoundTo15(std::fabs(value));
    const int count = static_cast<int>(r.digits.size());

    if (r.exponent >= -3 && r.exponent <= 15) {
        if (r.exponent <= 0) {
            text += '0';
            text += decimalSeparator;
            text.append(static_cast<std::size_t>(-r.exponent), '0');
            text += r.digits;
        } else if (count <= r.exponent) {
            text += r.digits;
            text.append(static_cast<std::size_t>(r.exponent - count), '0');
        } else {
            text.append(r.digits, 0, static_cast<std::size_t>(r.exponent));
            text += decimalSeparator;
            text.append(r.digits, static_cast<std::size_t>(r.exponent));
        }
        return text;
    }

    text += r.digits[0];
    if (count > 1) {
        text += decimalSeparator;
        text.append(r.digits, 1);
    }
    text += 'E';
    text += std::to_string(r.exponent - 1);
    return text;
}
}  // namespace vcl
