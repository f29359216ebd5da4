// Any ten bytes as an 80-bit value, including the encodings only the x87 format has
// (pseudo-denormals, unnormals, pseudo-infinities, pseudo-NaNs): the text is the non-finite
// word or a well-formed number that reads back to the value rounded to 15 significant digits.
// "The value" is what the x87 unit makes of the bytes: adding zero has it write them in the
// regular encoding (or NaN for an invalid operand), and the C library formats that one. The
// runner's csv number says the same: the same non-finite word, or 21 digits that read back to
// exactly that value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/Format.h"
#include "vcl/core/FloatToStr.h"

namespace {
[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: '%s'\n", what, text.c_str());
    std::abort();
}

// sign? digits [sep digits] [E -? digits], with no leading zero in the exponent.
void CheckShape(const std::string& text, char sep) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) Fail("no leading digit", text);
    if (i < text.size() && text[i] == sep) {
        ++i;
        const std::size_t fraction = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == fraction || text[i - 1] == '0') Fail("empty fraction or trailing zero", text);
    }
    if (i < text.size() && text[i] == 'E') {
        ++i;
        if (i < text.size() && text[i] == '-') ++i;
        if (i >= text.size() || text[i] < '1' || text[i] > '9') Fail("bad exponent", text);
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    if (i != text.size()) Fail("trailing characters", text);
}

// The csv number of `value` against the unit's reading of it (times one: the sign of a zero
// stays).
void CheckCsv(long double value) {
    const std::string csv = cli::ExactDecimal(value);
    volatile long double one = 1;
    const long double regular = value * one;
    const std::string word = csv[0] == '-' ? csv.substr(1) : csv;
    if (regular != regular) {
        if (word != "nan") Fail("csv NaN", csv);
        return;
    }
    if (std::isinf(regular)) {
        if (csv != (regular < 0 ? "-inf" : "inf")) Fail("csv infinity", csv);
        return;
    }
    const long double back = std::strtold(csv.c_str(), nullptr);
    if (std::memcmp(&back, &regular, 10) != 0) Fail("csv does not read back to the value", csv);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    long double value = 0;
    std::memcpy(&value, data, 10);
    CheckCsv(value);
    const char sep = size > 10 && (data[10] & 1) ? ',' : '.';
    const std::string text = vcl::FloatToStr(value, sep);
    volatile long double zero = 0;
    const long double regular = value + zero;  // -0 becomes +0: both are shown as "0"
    if (regular != regular) {
        if (text != "NAN") Fail("NaN", text);
        return 0;
    }
    if (std::isinf(regular)) {
        if (text != (regular < 0 ? "-INF" : "INF")) Fail("infinity", text);
        return 0;
    }
    CheckShape(text, sep);
    if ((text[0] == '-') != (regular < 0)) Fail("sign", text);

    // Reading the text back gives the value rounded to 15 significant digits.
    std::string plain = text;
    for (char& c : plain)
        if (c == sep) c = '.';
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.14Le", regular);
    const long double fromText = std::strtold(plain.c_str(), nullptr);
    const long double fromRounding = std::strtold(expected, nullptr);
    if (fromText != fromRounding) Fail("does not read back to the 15-digit rounding", text);
    return 0;
}
