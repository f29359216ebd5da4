#include "vcl/core/float80/DecimalDigits.h"

#include <cstdint>
#include <vector>

#include "vcl/core/float80/Float80.h"

namespace vcl {
namespace {
// A non-negative integer in binary, 32-bit limbs, least significant first, no leading zero
// limbs (zero is empty).
using Big = std::vector<std::uint32_t>;

void Trim(Big& n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
}

Big FromU64(std::uint64_t v) {
    Big n{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    Trim(n);
    return n;
}

// n = n * factor.
void MultiplyBy(Big& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

// n = n * 5^count, thirteen fives at a time (5^13 < 2^32).
void MultiplyByPowerOfFive(Big& n, int count) {
    constexpr std::uint32_t kFiveTo13 = 1220703125u;
    for (; count >= 13; count -= 13) MultiplyBy(n, kFiveTo13);
    std::uint32_t rest = 1;
    for (int i = 0; i < count; ++i) rest *= 5;
    if (rest != 1) MultiplyBy(n, rest);
}

void ShiftLeft(Big& n, int bits) {
    if (n.empty() || bits == 0) return;
    const auto limbs = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    n.insert(n.begin(), limbs, 0u);
    if (rest == 0) return;
    std::uint32_t carry = 0;
    for (std::size_t i = limbs; i < n.size(); ++i) {
        const std::uint32_t limb = n[i];
        n[i] = limb << rest | carry;
        carry = limb >> (32 - rest);
    }
    if (carry != 0) n.push_back(carry);
}

// n = floor(n / 2^bits); true when a non-zero bit was shifted out.
bool ShiftRight(Big& n, int bits) {
    const auto limbs = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    if (limbs >= n.size()) {
        const bool lost = !n.empty();
        n.clear();
        return lost;
    }
    bool lost = false;
    for (std::size_t i = 0; i < limbs; ++i) lost |= n[i] != 0;
    n.erase(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(limbs));
    if (rest != 0) {
        lost |= (n[0] & ((1u << rest) - 1)) != 0;
        for (std::size_t i = 0; i < n.size(); ++i) {
            const std::uint32_t next = i + 1 < n.size() ? n[i + 1] : 0u;
            n[i] = n[i] >> rest | next << (32 - rest);
        }
    }
    Trim(n);
    return lost;
}

bool NotLess(const Big& a, const Big& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void Subtract(Big& a, const Big& b) {  // a >= b
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t t = static_cast<std::int64_t>(a[i]) - borrow -
                         (i < b.size() ? static_cast<std::int64_t>(b[i]) : 0);
        borrow = t < 0 ? 1 : 0;
        if (t < 0) t += std::int64_t{1} << 32;
        a[i] = static_cast<std::uint32_t>(t);
    }
    Trim(a);
}

// floor(n / d) for a quotient below 2^96 (D < 10^(25 + 3) < 2^96 here), bit by bit; n
// becomes the remainder.
Big DivideSmallQuotient(Big& n, const Big& d) {
    constexpr int kQuotientBits = 96;
    Big shifted = d;
    ShiftLeft(shifted, kQuotientBits - 1);
    Big quotient;
    for (int bit = kQuotientBits - 1; bit >= 0; --bit) {
        ShiftLeft(quotient, 1);
        if (NotLess(n, shifted)) {
            Subtract(n, shifted);
            if (quotient.empty()) quotient.push_back(1);
            else quotient[0] |= 1u;
        }
        ShiftRight(shifted, 1);
    }
    return quotient;
}

// The decimal digits of v, most significant first ("0" for zero), nine at a time.
std::string DigitsOf(Big v) {
    constexpr std::uint32_t kBillion = 1000000000u;
    std::string text;
    do {
        std::uint64_t remainder = 0;
        for (std::size_t i = v.size(); i-- > 0;) {
            const std::uint64_t t = remainder << 32 | v[i];
            v[i] = static_cast<std::uint32_t>(t / kBillion);
            remainder = t % kBillion;
        }
        Trim(v);
        for (int i = 0; i < 9 && (remainder != 0 || !v.empty() || i == 0); ++i) {
            text.insert(text.begin(), static_cast<char>('0' + remainder % 10));
            remainder /= 10;
        }
    } while (!v.empty());
    return text;
}

// log10(2) x 2^18, rounded down: x * kLog10Of2 / 2^18 is within 5e-4 of x * log10(2) for
// every binary exponent x of the format.
constexpr std::int64_t kLog10Of2 = 78913;

// floor(a / 2^18), also for negative a.
std::int64_t FloorShift18(std::int64_t a) { return a >= 0 ? a >> 18 : -((-a + 262143) >> 18); }
}  // namespace

DecimalDigits RoundToSignificantDigits(Extended v, int significant) {
    // v = m x 2^b exactly, m the 64-bit significand; an exponent field of 0 (denormals,
    // pseudo-denormals) scales as 1 does.
    const std::uint64_t m = float80::SignificandOf(v);
    const int biased = float80::BiasedExponentOf(v);
    const int b = (biased == 0 ? 1 : biased) - float80::kExponentBias - 63;
    int top = 63;  // the leading bit of m: 2^(b + top) <= v < 2^(b + top + 1)
    while (((m >> top) & 1u) == 0) --top;

    // floor(log10 v) - 2 <= e <= floor(log10 v). D = floor(v x 10^s) with s chosen so that D
    // has significant + 1 to + 3 digits: enough to round, with `lost` for what is past them.
    const std::int64_t x = b + top;
    const auto e = static_cast<int>(FloorShift18(x * kLog10Of2) - 1);
    const int s = significant - e;
    Big n = FromU64(m);
    bool lost = false;
    Big d;
    if (s >= 0) {
        // v x 10^s = m x 5^s x 2^(b + s)
        MultiplyByPowerOfFive(n, s);
        if (b + s >= 0) ShiftLeft(n, b + s);
        else lost = ShiftRight(n, -(b + s));
        d = n;
    } else {
        // v x 10^s = m x 2^(b + s) / 5^-s: the power of two on whichever side it belongs
        Big divisor = FromU64(1);
        MultiplyByPowerOfFive(divisor, -s);
        if (b + s >= 0) ShiftLeft(n, b + s);
        else ShiftLeft(divisor, -(b + s));
        d = DivideSmallQuotient(n, divisor);
        lost = !n.empty();
    }

    const std::string all = DigitsOf(d);
    DecimalDigits result;
    result.exponent = static_cast<int>(all.size()) - s;
    const auto kept = static_cast<std::size_t>(significant);
    result.digits = all.substr(0, kept);
    // Past the kept digits: more than half, exactly half, or less.
    const char first = all[kept];
    bool up = first > '5';
    if (first == '5') {
        const bool more = lost || all.find_first_not_of('0', kept + 1) != std::string::npos;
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
