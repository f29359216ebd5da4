#include "cli/Format.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "vcl/core/FloatToStr.h"

namespace cli {
namespace {
// FloatToStr takes a one-byte separator; a longer one replaces the point afterwards (the only
// point FloatToStr writes is the separator).
std::string Readout(long double value, const std::string& separator) {
    if (separator.size() == 1) return vcl::FloatToStr(value, separator[0]);
    std::string text = vcl::FloatToStr(value, '.');
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}
}  // namespace

std::string TextLine(const StepResult& r, const std::string& separator) {
    std::string line = std::to_string(r.step);
    line += "\tX2[0][0] = ";
    line += Readout(r.x2_00, separator);
    line += "\tdet = ";
    line += Readout(r.det, separator);
    line += '\n';
    return line;
}

std::string ExactDecimal(long double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 20);
    return std::string(buffer, result.ptr);
}

std::string Image80(long double value) {
    unsigned char bytes[10];
    std::memcpy(bytes, &value, sizeof bytes);
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(20);
    // Little-endian in memory: byte 9 holds the sign and the top of the exponent.
    for (int i = 9; i >= 0; --i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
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
    line += Image80(r.x2_00);
    line += ',';
    line += Image80(r.det);
    line += '\n';
    return line;
}
}  // namespace cli
