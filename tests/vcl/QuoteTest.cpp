// The user's text as messages quote it: whole characters kept, everything a terminal would obey
// or cannot show escaped, a long text cut at a character with its length.
#include <gtest/gtest.h>

#include <string>

#include "vcl/core/Quote.h"

namespace {
struct QuoteCase {
    const char* what;
    std::string text;
    std::string quoted;
};

TEST(Quote, KeepsWholeCharactersAndEscapesControlsAndBadBytes) {
    const QuoteCase cases[] = {
        {"empty", "", "''"},
        {"plain", "csv", "'csv'"},
        {"two-, three- and four-byte characters", "é٫€𝄞", "'é٫€𝄞'"},
        {"C0 controls", std::string("a\tb\nc\x1b[0m") + '\0', "'a\\x09b\\x0ac\\x1b[0m\\x00'"},
        {"DEL", "a\x7f", "'a\\x7f'"},
        {"C1 controls: CSI, NEL, the first and the last",
         "\xc2\x9b"
         "31m\xc2\x85\xc2\x80\xc2\x9f",
         "'\\u009b31m\\u0085\\u0080\\u009f'"},
        {"the first character past C1", "\xc2\xa0", "'\xc2\xa0'"},
        {"a backslash, so an escape reads as one", "\\x41", "'\\\\x41'"},
        {"a lone lead byte (the first byte of é)", "\xc3", "'\\xc3'"},
        {"a lead byte before ASCII",
         "\xc3"
         "a",
         "'\\xc3a'"},
        {"a stray continuation byte", "a\xa9", "'a\\xa9'"},
        {"bytes that start nothing", "\xc0\xc1\xf5\xff", "'\\xc0\\xc1\\xf5\\xff'"},
        {"an overlong slash", "\xc0\xaf", "'\\xc0\\xaf'"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},
        {"a surrogate", "\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "'\xf4\x8f\xbf\xbf'"},
        {"a four-byte character cut short", "\xf0\x9d\x84", "'\\xf0\\x9d\\x84'"},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(vcl::Quote(c.text), c.quoted) << c.what;
}

TEST(Quote, ALongTextIsCutBeforeACharacterWithTheLengthOfTheWhole) {
    const QuoteCase cases[] = {
        {"40 bytes: whole", std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
        {"41 bytes: cut", std::string(41, 'x'), "'" + std::string(40, 'x') + "...' (41 bytes)"},
        // One more character would start past the limit: the two-byte letters stay whole.
        {"Cyrillic", std::string(30, 'x') + "фффффффф",
         "'" + std::string(30, 'x') + "ффффф...' (46 bytes)"},
        // Escapes count as they are shown.
        {"escapes", std::string(20, '\x01'),
         "'" + std::string() +
             "\\x01\\x01\\x01\\x01\\x01\\x01"
             "\\x01\\x01\\x01\\x01...' (20 bytes)"},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(vcl::Quote(c.text), c.quoted) << c.what;
}
}  // namespace
