#include "vcl/core/FloatToStr.h"

#include <cstdint>

#include "vcl/core/DecimalDigits.h"
#include "vcl/core/Float80.h"

namespace vcl {
AnsiString DecimalSeparator = ".";

namespace {
constexpr int kSignificantDigits = 15;

// The ten bytes as the x87 unit reads them. The format has encodings that IEEE formats lack:
// an explicit integer bit that may disagree with the exponent. The unit computes with
// pseudo-denormals (exponent 0, integer bit set) as with the normal number of exponent 1 and
// the same significand, and refuses unnormals (integer bit clear, exponent neither 0 nor
// all ones), pseudo-infinities and pseudo-NaNs (exponent all ones, integer bit clear) as
// invalid operands, answering NaN.
enum class Kind { Zero, Finite, Infinite, NotANumber };

Kind KindOf(Extended value) {
    const std::uint64_t significand = float80::SignificandOf(value);
    const int exponent = float80::BiasedExponentOf(value);
    const bool integerBit = (significand & float80::kIntegerBit) != 0;
    if (exponent == float80::kExponentMask) {
        if (!integerBit) return Kind::NotANumber;  // pseudo-infinity or pseudo-NaN
        return (significand & ~float80::kIntegerBit) == 0 ? Kind::Infinite : Kind::NotANumber;
    }
    if (exponent == 0) return significand == 0 ? Kind::Zero : Kind::Finite;
    return integerBit ? Kind::Finite : Kind::NotANumber;  // an unnormal is refused
}
}  // namespace

AnsiString FloatToStr(Extended value, const AnsiString& decimalSeparator) {
    const bool negative = (float80::SignExponentOf(value) & float80::kSignBit) != 0;
    switch (KindOf(value)) {
        case Kind::NotANumber:
            return "NAN";
        case Kind::Infinite:
            return negative ? "-INF" : "INF";
        case Kind::Zero:
            return "0";
        case Kind::Finite:
            break;
    }

    AnsiString text = negative ? "-" : "";
    DecimalDigits r = RoundToSignificantDigits(value, kSignificantDigits);
    while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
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
