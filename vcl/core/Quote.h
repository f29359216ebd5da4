#pragma once
// The user's text (an option value, an environment variable) as a message shows it: in single
// quotes, on one line, and harmless to a terminal.
#include <cstddef>
#include <string>
#include <string_view>

namespace vcl {
// What a message quotes of a text, at most, in bytes of the quoted form: enough to recognise it.
inline constexpr std::size_t kLongestQuote = 40;

// `text` in single quotes. Whole UTF-8 characters are kept as they are; the C0 controls and
// DEL are shown as \xNN, the C1 controls (U+0080..U+009F, which terminals obey as escapes) as
// \u00NN, a backslash as \\, and each byte that is no part of a well-formed UTF-8 character
// (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF) as \xNN.
// A text whose quoted form grows past kLongestQuote is cut before the next character and
// ends with "...' (N bytes)", N the length of the whole.
std::string Quote(std::string_view text);

// A path as a message shows it: in single quotes, whole, and its backslashes as they are (a
// Windows path reads as the user typed it); controls and bytes of no UTF-8 character as in
// Quote.
std::string QuotePath(std::string_view path);

// The length of the well-formed UTF-8 character at the start of `text` (1 to 4), or 0 when its
// first byte starts none (or `text` is empty).
std::size_t Utf8CharacterLength(std::string_view text);
}  // namespace vcl
