#include "vcl/core/Quote.h"

namespace vcl {
namespace {
bool Continuation(unsigned char byte, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return byte >= lo && byte <= hi;
}

void AppendHex(std::string& out, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15u];
}
}  // namespace

std::size_t Utf8CharacterLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) {
        // Past the end this yields 0, which fails the continuation test, so a character cut short
        // gives length 0 without reading beyond the text.
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and code
    // points past U+10FFFF (F4); a lead below C2 or above F4 starts nothing.
    if (lead >= 0xC2 && lead <= 0xDF) return Continuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
        return Continuation(byte(1), lo, hi) && Continuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
        return Continuation(byte(1), lo, hi) && Continuation(byte(2)) && Continuation(byte(3)) ? 4
                                                                                               : 0;
    }
    return 0;
}

namespace {
std::string Quoted(std::string_view text, std::size_t longest, bool doubleBackslash) {
    std::string quoted = "'";
    std::size_t i = 0;
    while (i < text.size() && quoted.size() <= longest) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8CharacterLength(text.substr(i));
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            quoted += "\\x";
            AppendHex(quoted, lead, 2);
            ++i;
            continue;
        }
        // U+0080..U+009F are C2 80..C2 9F.
        if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            quoted += "\\u00";
            AppendHex(quoted, static_cast<unsigned char>(text[i + 1]), 2);
        } else if (lead == '\\' && doubleBackslash) {
            quoted += "\\\\";
        } else {
            quoted.append(text.substr(i, length));
        }
        i += length;
    }
    if (i < text.size()) return quoted + "...' (" + std::to_string(text.size()) + " bytes)";
    return quoted + "'";
}
}  // namespace

std::string Quote(std::string_view text) { return Quoted(text, kLongestQuote, true); }

std::string QuotePath(std::string_view path) { return Quoted(path, std::string::npos, false); }
}  // namespace vcl
