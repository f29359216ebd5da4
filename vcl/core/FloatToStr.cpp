#include "vcl/core/FloatToStr.h"

#include "vcl/core/float80/DecimalDigits.h"
#include "vcl/core/float80/Float80.h"

namespace vcl {
AnsiString DecimalSeparator = ".";

namespace {
constexpr int kSignificantDigits = 15;
}  // namespace

AnsiString FloatToStr(Extended value, const AnsiString& decimalSeparator) {
    const bool negative = float80::SignOf(value);
    switch (float80::ReadingOf(value)) {
        case float80::Reading::NotANumber:
            return "NAN";
        case float80::Reading::Infinite:
            return negative ? "-INF" : "INF";
        case float80::Reading::Zero:
            return "0";
        case float80::Reading::Finite:
            break;
    }

    AnsiString text = negative ? "-" : "";
    DecimalDigits r = RoundToSignificantDigits(value, kSignificantDigits);
    while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
    const int count = static_cast<int>(r.digits.size());

    // Digits "12" show the three layouts: exponent -3 gives 0.00012, exponent 4 gives 1200,
    // exponent 1 gives 1.2.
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
    // r.exponent belongs to 0.d1d2..., this form starts at d1, hence one less: digits "15" with
    // exponent -4 become 1.5E-5.
    text += std::to_string(r.exponent - 1);
    return text;
}
}  // namespace vcl
