#include "vcl/core/FloatToStr.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The ten bytes as the x87 unit reads them. The format has encodings that IEEE formats lack:
// an explicit integer bit that may disagree with the exponent. The unit computes with
// pseudo-denormals (exponent 0, integer bit set) as with the normal number of exponent 1 and
// the same significand, and refuses unnormals (integer bit clear, exponent neither 0 nor
// all ones), pseudo-infinities and pseudo-NaNs (exponent all ones, integer bit clear) as
// invalid operands, answering NaN. The C library's formatting does not agree with the unit on
// all of these, so they are settled here from the bits.
enum class Kind { Zero, Finite, Infinite, NotANumber };

struct Decoded {
    Kind kind;
    bool negative;
    long double canonical;  // for Finite: the same value in its normal or denormal encoding
};

Decoded Decode(long double value) {
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&value) + 8,
                sizeof signExponent);
    const bool negative = (signExponent & 0x8000u) != 0;
    std::uint16_t exponent = static_cast<std::uint16_t>(signExponent & 0x7FFFu);
    const bool integerBit = (significand >> 63) != 0;
    const std::uint64_t fraction = significand & ~(std::uint64_t{1} << 63);
    if (exponent == 0x7FFF) {
        if (!integerBit) return {Kind::NotANumber, negative, 0};  // pseudo-infinity or -NaN
        return {fraction == 0 ? Kind::Infinite : Kind::NotANumber, negative, 0};
    }
    if (exponent == 0) {
        if (significand == 0) return {Kind::Zero, negative, 0};
        if (integerBit) exponent = 1;  // a pseudo-denormal: the same value, encoded normally
    } else if (!integerBit) {
        return {Kind::NotANumber, negative, 0};  // an unnormal
    }
    long double canonical = 0;
    const std::uint16_t canonicalSignExponent = static_cast<std::uint16_t>(exponent);
    std::memcpy(&canonical, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&canonical) + 8, &canonicalSignExponent,
                sizeof canonicalSignExponent);
    return {Kind::Finite, negative, canonical};  // the magnitude; the sign is kept apart
}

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
    const Decoded d = Decode(value);
    switch (d.kind) {
        case Kind::NotANumber:
            return "NAN";
        case Kind::Infinite:
            return d.negative ? "-INF" : "INF";
        case Kind::Zero:
            return "0";
        case Kind::Finite:
            break;
    }

    AnsiString text = d.negative ? "-" : "";
    const Rounded r = RoundTo15(d.canonical);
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
