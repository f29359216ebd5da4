#include "cli/Format.h"

#include <cstdint>

#include "vcl/core/DecimalDigits.h"
#include "vcl/core/Float80.h"
#include "vcl/core/FloatToStr.h"

namespace cli {
std::string TextLine(const StepResult& r, const std::string& separator) {
    std::string line = std::to_string(r.step);
    line += "\tX2[0][0] = ";
    line += vcl::FloatToStr(r.x2_00, separator);
    line += "\tdet = ";
    line += vcl::FloatToStr(r.det, separator);
    line += '\n';
    return line;
}

std::string ExactDecimal(Extended value) {
    constexpr int kDigits = 21;
    std::string text =
        (vcl::float80::SignExponentOf(value) & vcl::float80::kSignBit) != 0 ? "-" : "";
    const int exponentField = vcl::float80::BiasedExponentOf(value);
    const std::uint64_t significand = vcl::float80::SignificandOf(value);
    if (exponentField == vcl::float80::kExponentMask)
        return text + ((significand << 1) == 0 ? "inf" : "nan");
    vcl::DecimalDigits d;
    if (significand == 0) {
        d.digits.assign(kDigits, '0');
        d.exponent = 1;
    } else {
        d = vcl::RoundToSignificantDigits(value, kDigits);
    }
    text += d.digits[0];
    text += '.';
    text.append(d.digits, 1);
    // d1.d2...dn e(exponent - 1), the exponent signed and with at least two digits.
    const int exponent = d.exponent - 1;
    text += exponent < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    if (magnitude.size() < 2) text += '0';
    text += magnitude;
    return text;
}

std::string CsvLine(const StepResult& r) {
    std::string line = std::to_string(r.step);
    line += ',';
    line += std::to_string(r.rows);
    line += ',';
    line += ExactDecimal(r.x2_00);
    line += ',';
    line += ExactDecimal(r.det);
    line += ',';
    line += vcl::float80::HexImage(r.x2_00);
    line += ',';
    line += vcl::float80::HexImage(r.det);
    line += '\n';
    return line;
}
}  // namespace cli
