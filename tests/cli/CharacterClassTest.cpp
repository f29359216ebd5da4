// The Unicode categories the runner's --separator is checked by, and the plus and minus signs it
// refuses: boundary characters of the table, and (where ICU is there to ask, on Linux) every
// code point against ICU's categories and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/CharacterClass.h"

#if defined(STREAMDET_HAVE_ICU)
#include <unicode/uchar.h>
#endif

namespace {
TEST(CharacterClass, PunctuationAndSymbolsAtTheEdgesOfTheirRanges) {
    struct Case {
        char32_t c;
        bool punctuationOrSymbol;
    };
    const Case cases[] = {
        {U'\0', false},   {U' ', false},     {U'!', true},      {U'/', true},      {U'0', false},
        {U'9', false},    {U':', true},      {U'@', true},      {U'A', false},     {U'[', true},
        {U'`', true},     {U'a', false},     {U'~', true},      {0x7F, false},     {0x9F, false},
        {0xA0, false},    {0xA1, true},      {0xAA, false},     {0xB2, false},     {0xB7, true},
        {0x436, false},   {0x301, false},    {0x378, false},    {0x66B, true},     {0x663, false},
        {0x200B, false},  {0x2028, false},   {0x2030, true},    {0x20AC, true},    {0x3000, false},
        {0x3001, true},   {0xE000, false},   {0xFFFD, true},    {0xFFFF, false},   {0x1F600, true},
        {0x1D7CE, false}, {0x10FFFD, false}, {0x10FFFF, false}, {0x110000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::IsPunctuationOrSymbol(c.c), c.punctuationOrSymbol)
            << "U+" << std::hex << static_cast<unsigned long>(c.c);
}

TEST(CharacterClass, CodePointOfEachLength) {
    EXPECT_EQ(cli::CodePointOf(","), U',');
    EXPECT_EQ(cli::CodePointOf("\u00b7"), U'\u00b7');
    EXPECT_EQ(cli::CodePointOf("\u066b"), U'\u066b');
    EXPECT_EQ(cli::CodePointOf("\u20ac"), U'\u20ac');
    EXPECT_EQ(cli::CodePointOf("\U0001F600"), U'\U0001F600');
    EXPECT_EQ(cli::CodePointOf("\U0010FFFF"), U'\U0010FFFF');
}

#if defined(STREAMDET_HAVE_ICU)
// Whether ICU names `c` a plus or a minus: the word PLUS or MINUS in its name or an alias.
bool IcuNamesASign(UChar32 c) {
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
        char name[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_charName(c, choice, name, sizeof name, &status);
        if (U_FAILURE(status)) continue;
        std::string words(1, ' ');
        words.append(name, static_cast<std::size_t>(length)).push_back(' ');
        for (const char* word : {"PLUS", "MINUS"})
            for (std::size_t at = words.find(word); at != std::string::npos;
                 at = words.find(word, at + 1)) {
                const char before = words[at - 1];
                const char after = words[at + std::strlen(word)];
                if ((before == ' ' || before == '-') && (after == ' ' || after == '-')) return true;
            }
    }
    return false;
}

// The generated tables are the Unicode Character Database's own: ICU of the same Unicode
// version puts every code point in the same class, and names the same ones a plus or a minus.
TEST(CharacterClass, EveryCodePointAsIcuClassifiesAndNamesIt) {
    int differences = 0;
    int signs = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto mask = U_GET_GC_MASK(c);
        const bool icu = (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
        const auto here = static_cast<char32_t>(c);
        if (cli::IsPunctuationOrSymbol(here) != icu && ++differences <= 10)
            ADD_FAILURE() << "U+" << std::hex << c << ": ICU says " << icu;
        const bool sign = icu && IcuNamesASign(c);
        signs += sign ? 1 : 0;
        if (cli::IsPlusOrMinusSign(here) != sign && ++differences <= 10)
            ADD_FAILURE() << "U+" << std::hex << c << ": ICU names it a sign: " << sign;
    }
    EXPECT_EQ(differences, 0) << "Unicode " << U_UNICODE_VERSION;
    // The forms a reader takes for a sign are among them.
    for (const char32_t c :
         {U'+', U'-', U'\u00b1', U'\u02d7', U'\u207a', U'\u207b', U'\u208a', U'\u208b', U'\u2212',
          U'\u2213', U'\u2795', U'\u2796', U'\ufb29', U'\ufe62', U'\ufe63', U'\uff0b', U'\uff0d'})
        EXPECT_TRUE(cli::IsPlusOrMinusSign(c)) << "U+" << std::hex << static_cast<unsigned long>(c);
    EXPECT_GT(signs, 17);
}
#endif
}  // namespace
