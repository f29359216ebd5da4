#include "cli/Format.h"

#include "stream/Readout.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/float80/DecimalDigits.h"
#include "vcl/core/float80/Float80.h"

namespace cli {
std::string TextLine(const StepResult& r, const std::string& separator) {
    std::string line = std::to_string(r.step);
    line += '\t';
    line += stream::kX2Readout;
    line += vcl::FloatToStr(r.x2_00, separator);
    line += '\t';
    line += stream::kDetReadout;
    line += vcl::FloatToStr(r.det, separator);
    line += '\n';
    return line;
}

std::string ExactDecimal(Extended value) {
    constexpr int kDigits = 21;
    // Classified as FloatToStr classifies, so that text and csv agree on every encoding; the
    // sign stays, as strtold and from_chars read it back.
    std::string text = vcl::float80::SignOf(value) ? "-" : "";
    vcl::DecimalDigits d;
    switch (vcl::float80::ReadingOf(value)) {
        // NaN and infinity return early, as they have no digits to lay out; a negative infinity
        // gives "-inf".
        case vcl::float80::Reading::NotANumber:
            return text + "nan";
        case vcl::float80::Reading::Infinite:
            return text + "inf";
        case vcl::float80::Reading::Zero:
            d.digits.assign(kDigits, '0');
            // The exponent counts digits before the point, so 1 becomes a printed e+00 for zero.
            d.exponent = 1;
            break;
        case vcl::float80::Reading::Finite:
            d = vcl::RoundToSignificantDigits(value, kDigits);
            break;
    }
    text += d.digits[0];
    text += '.';
    // Appends from the second digit on, since the first already stands before the point.
    text.append(d.digits, 1);
    // d1.d2...dn e(exponent - 1), the exponent signed and with at least two digits.
    const int exponent = d.exponent - 1;
    text += exponent < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    // Pads to two digits: 12.5 has d.exponent 2, so 1 is printed as e+01.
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
