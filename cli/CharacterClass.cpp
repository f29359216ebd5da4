#include "cli/CharacterClass.h"

#include <algorithm>
#include <iterator>

namespace cli {
namespace {
struct Range {
    char32_t first, last;
};
#include "cli/PunctuationAndSymbols.inc"
static_assert(std::is_sorted(std::begin(kPunctuationAndSymbols), std::end(kPunctuationAndSymbols),
                             [](const Range& a, const Range& b) { return a.last < b.first; }));
static_assert(std::is_sorted(std::begin(kPlusAndMinusSigns), std::end(kPlusAndMinusSigns)));
}  // namespace

bool IsPunctuationOrSymbol(char32_t c) {
    // The first range that does not end before c.
    const auto* range =
        std::lower_bound(std::begin(kPunctuationAndSymbols), std::end(kPunctuationAndSymbols), c,
                         [](const Range& r, char32_t value) { return r.last < value; });
    // In a gap between ranges the search lands on the next range, whose first is above c.
    return range != std::end(kPunctuationAndSymbols) && range->first <= c;
}

bool IsPlusOrMinusSign(char32_t c) {
    return std::binary_search(std::begin(kPlusAndMinusSigns), std::end(kPlusAndMinusSigns), c);
}

char32_t CodePointOf(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte's payload: 7, 5, 4 or 3 bits for 1 to 4 bytes.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    const std::size_t length = std::min<std::size_t>(text.size(), 4);
    char32_t c = lead & kLeadMask[length];
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    return c;
}
}  // namespace cli
