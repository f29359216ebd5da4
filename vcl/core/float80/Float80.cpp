#include "vcl/core/float80/Float80.h"

namespace vcl::float80 {
Reading ReadingOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::Zero:
            return Reading::Zero;
        case Encoding::Subnormal:
        case Encoding::Normal:
        case Encoding::PseudoDenormal:
            return Reading::Finite;
        case Encoding::Infinity:
            return Reading::Infinite;
        case Encoding::NaN:
        case Encoding::Unnormal:
        case Encoding::PseudoInfinity:
        case Encoding::PseudoNaN:
            break;
    }
    return Reading::NotANumber;
}

std::string HexImage(Extended v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const Image image = ImageOf(v);
    std::string text;
    text.reserve(2 * kBytes);
    for (int i = kBytes - 1; i >= 0; --i) {
        const std::uint8_t byte = image[static_cast<std::size_t>(i)];
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

bool ReadHexImage(std::string_view text, Extended& value) {
    if (text.size() != 2 * kBytes) return false;
    std::uint64_t fields[2] = {0, 0};  // sign and exponent, then significand
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        std::uint64_t& field = fields[i < 4 ? 0 : 1];
        field = field << 4 | static_cast<std::uint64_t>(digit);
    }
    value = FromParts(static_cast<std::uint16_t>(fields[0]), fields[1]);
    return true;
}
}  // namespace vcl::float80
