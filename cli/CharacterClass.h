#pragma once
// What kind of character a text's character is, by its Unicode general category, with the same
// answer on every system (from a table of the Unicode Character Database, not the C library's
// locale).
#include <string_view>

namespace cli {
// True when `c` is punctuation or a symbol (general categories P* and S*): no letter, mark,
// digit or other number, space or separator, control, format character, private use or
// unassigned code point.
bool IsPunctuationOrSymbol(char32_t c);

// True when `c` is a plus or a minus sign of any form: punctuation or a symbol whose Unicode
// name (or former name, or alias) has the word PLUS or MINUS (U+002B PLUS SIGN, U+002D
// HYPHEN-MINUS, U+00B1 PLUS-MINUS SIGN, U+207B SUPERSCRIPT MINUS, U+2796 HEAVY MINUS SIGN,
// U+FB29 HEBREW LETTER ALTERNATIVE PLUS SIGN, ...).
bool IsPlusOrMinusSign(char32_t c);

// The code point of the well-formed UTF-8 character that is the whole of `text` (as
// vcl::Utf8CharacterLength measures it).
char32_t CodePointOf(std::string_view text);
}  // namespace cli
