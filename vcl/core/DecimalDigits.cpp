#include "vcl/core/DecimalDigits.h"

#include <cstdint>
#include <vector>

#include "vcl/core/Float80.h"

namespace vcl {
namespace {
// A non-negative integer in base 10^9, least significant limb first.
constexpr std::uint32_t kLimbBase = 1000000000u;
using Limbs = std::vector<std::uint32_t>;

// n = n * factor, factor < 2^31 (a limb times it stays below 2^61).
void MultiplyBy(Limbs& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(t % kLimbBase);
        carry = t / kLimbBase;
    }
    for (; carry != 0; carry /= kLimbBase)
        n.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
}

// n = n * base^count, in steps of base^chunk (the largest power below 2^31).
void MultiplyByPower(Limbs& n, std::uint32_t base, std::uint32_t chunk, int count) {
    std::uint32_t chunkPower = 1;
    for (std::uint32_t i = 0; i < chunk; ++i) chunkPower *= base;
    for (; count >= static_cast<int>(chunk); count -= static_cast<int>(chunk))
        MultiplyBy(n, chunkPower);
    std::uint32_t rest = 1;
    for (int i = 0; i < count; ++i) rest *= base;
    if (rest != 1) MultiplyBy(n, rest);
}

std::string DigitsOf(const Limbs& n) {
    std::string text = std::to_string(n.back());
    for (std::size_t i = n.size() - 1; i-- > 0;) {
        const std::string limb = std::to_string(n[i]);
        text.append(9 - limb.size(), '0');
        text += limb;
    }
    return text;
}
}  // namespace

DecimalDigits RoundToSignificantDigits(long double v, int significant) {
    // v = m x 2^b exactly, with m the 64-bit significand. An exponent field of 0 (denormals,
    // pseudo-denormals) scales as 1 does.
    const std::uint64_t m = float80::SignificandOf(v);
    const int biased = float80::BiasedExponentOf(v);
    const int b = (biased == 0 ? 1 : biased) - float80::kExponentBias - 63;

    Limbs n{static_cast<std::uint32_t>(m % kLimbBase),
            static_cast<std::uint32_t>(m / kLimbBase % kLimbBase),
            static_cast<std::uint32_t>(m / kLimbBase / kLimbBase)};
    while (n.size() > 1 && n.back() == 0) n.pop_back();
    // For b < 0, m x 2^b = m x 5^-b x 10^b: the digits of m x 5^-b, the point moved.
    if (b >= 0) MultiplyByPower(n, 2, 29, b);
    else MultiplyByPower(n, 5, 13, -b);
    const std::string all = DigitsOf(n);
    const int shift = b < 0 ? b : 0;

    DecimalDigits result;
    result.exponent = static_cast<int>(all.size()) + shift;
    const auto kept = static_cast<std::size_t>(significant);
    if (all.size() <= kept) {
        result.digits = all;
        result.digits.append(kept - all.size(), '0');
        return result;
    }
    result.digits = all.substr(0, kept);
    // Past the kept digits: more than half, exactly half, or less.
    const char first = all[kept];
    bool up = first > '5';
    if (first == '5') {
        const bool more = all.find_first_not_of('0', kept + 1) != std::string::npos;
        up = more || (result.digits.back() - '0') % 2 != 0;
    }
    if (up) {
        std::size_t i = kept;
        while (i > 0 && result.digits[i - 1] == '9') result.digits[--i] = '0';
        if (i == 0) {
            // 99...9 rounded up: 100...0, one decimal place higher.
            result.digits.insert(result.digits.begin(), '1');
            result.digits.pop_back();
            ++result.exponent;
        } else {
            ++result.digits[i - 1];
        }
    }
    return result;
}
}  // namespace vcl
