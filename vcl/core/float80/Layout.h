#pragma once
// The x87 80-bit extended format's layout, the one place that spells it: the two fields of a
// value, the bias, the integer and quiet bits, the default NaN, and the encodings the fields
// make. The portable arithmetic, the value's bytes (Float80.h), the value type (Extended.h)
// and the tests' helpers take a value apart through these names only.
//
// A value is ten bytes, little-endian: bytes 0-7 the 64-bit significand with an explicit
// integer bit (bit 63), bytes 8-9 the sign (bit 15) and the biased exponent (bits 0-14,
// bias 16383).
#include <cstdint>

namespace vcl::float80 {
constexpr int kBytes = 10;
constexpr int kSignExponentByte = 8;  // where the sign and exponent begin, after the significand
constexpr int kSignificandBits = 64;
constexpr int kExponentBias = 16383;
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint16_t kExponentMask = 0x7FFF;  // all ones: infinities and NaNs
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;  // of a NaN's fraction

// A value as its two fields.
struct Bits {
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;
    friend constexpr bool operator==(const Bits&, const Bits&) = default;
};

// The NaN the unit answers for an invalid operation: sign set, quiet, fraction otherwise 0.
inline constexpr Bits kDefaultNaN{kIntegerBit | kQuietBit, kSignBit | kExponentMask};

// Every encoding the format has. The integer bit is explicit, so besides the classes IEEE
// formats know, some exponents come with the "wrong" integer bit:
//   exponent 0          significand 0: Zero; integer bit clear: Subnormal; set: PseudoDenormal
//   exponent 1..0x7FFE  integer bit set: Normal; clear: Unnormal
//   exponent 0x7FFF     integer bit set: Infinity (fraction 0) or NaN; clear: PseudoInfinity
//                       (fraction 0) or PseudoNaN
enum class Encoding {
    Zero,
    Subnormal,
    Normal,
    Infinity,
    NaN,
    PseudoDenormal,
    Unnormal,
    PseudoInfinity,
    PseudoNaN
};

constexpr Encoding EncodingOf(Bits v) {
    const bool integerBit = (v.significand & kIntegerBit) != 0;
    const bool fraction = (v.significand & ~kIntegerBit) != 0;
    switch (v.signExponent & kExponentMask) {
        case 0:
            if (v.significand == 0) return Encoding::Zero;
            return integerBit ? Encoding::PseudoDenormal : Encoding::Subnormal;
        case kExponentMask:
            if (integerBit) return fraction ? Encoding::NaN : Encoding::Infinity;
            return fraction ? Encoding::PseudoNaN : Encoding::PseudoInfinity;
        default:
            return integerBit ? Encoding::Normal : Encoding::Unnormal;
    }
}
}  // namespace vcl::float80
