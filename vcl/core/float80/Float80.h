#pragma once
// An Extended's ten bytes in the layout of Layout.h, what the x87 unit reads in them, and the
// x87 control word that decides how the unit rounds.
//
// An Extended stores the two fields at its start, the significand first, each in the host's
// byte order (the x87's long double is little-endian; the portable value type is a struct of
// the two fields); the rest of its storage is padding and carries nothing. Its image, what
// files and messages carry and what "bit for bit" compares, is the ten bytes of Layout.h in
// the x87's order whatever the host's, spelt from the fields here.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "vcl/core/float80/Extended.h"
#include "vcl/core/float80/Layout.h"

namespace vcl::float80 {
inline std::uint64_t SignificandOf(Extended v) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, &v, sizeof significand);
    return significand;
}

inline std::uint16_t SignExponentOf(Extended v) {
    std::uint16_t signExponent = 0;
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&v) + kSignExponentByte,
                sizeof signExponent);
    return signExponent;
}

// The biased exponent, 0 .. kExponentMask.
inline int BiasedExponentOf(Extended v) { return SignExponentOf(v) & kExponentMask; }

inline bool SignOf(Extended v) { return (SignExponentOf(v) & kSignBit) != 0; }

// The value with these two fields; the padding is zero.
inline Extended FromParts(std::uint16_t signExponent, std::uint64_t significand) {
    Extended v{};
    std::memcpy(&v, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + kSignExponentByte, &signExponent,
                sizeof signExponent);
    return v;
}

// The ten bytes of the image, byte 0 first: what "bit for bit the same" compares.
using Image = std::array<std::uint8_t, kBytes>;
inline Image ImageOf(Extended v) {
    const std::uint64_t significand = SignificandOf(v);
    const std::uint16_t signExponent = SignExponentOf(v);
    Image image{};
    for (int i = 0; i < kSignExponentByte; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(significand >> (8 * i));
    image[kSignExponentByte] = static_cast<std::uint8_t>(signExponent);
    image[kSignExponentByte + 1] = static_cast<std::uint8_t>(signExponent >> 8);
    return image;
}
inline bool SameBits(Extended a, Extended b) {
    return SignificandOf(a) == SignificandOf(b) && SignExponentOf(a) == SignExponentOf(b);
}

// The value these ten bytes spell; the padding is zero.
inline Extended FromImage(const Image& image) {
    std::uint64_t significand = 0;
    for (int i = kSignExponentByte - 1; i >= 0; --i)
        significand = significand << 8 | image[static_cast<std::size_t>(i)];
    const auto signExponent =
        static_cast<std::uint16_t>(image[kSignExponentByte] | image[kSignExponentByte + 1] << 8);
    return FromParts(signExponent, significand);
}

// The value's two fields, as the portable arithmetic takes them.
inline Bits BitsOf(Extended v) { return {SignificandOf(v), SignExponentOf(v)}; }
inline Extended FromBits(Bits b) { return FromParts(b.signExponent, b.significand); }
// The encoding of a value (Layout.h).
inline Encoding EncodingOf(Extended v) { return EncodingOf(BitsOf(v)); }

// What a value is to the x87 unit, and so to everything that shows one as text. The unit reads
// a pseudo-denormal as the number of the same bits with exponent 1 (the value a denormal of
// these bits has, so Finite), and refuses unnormals, pseudo-infinities and pseudo-NaNs as
// invalid operands, answering NaN (measured: each of them times 1 raises "invalid" and gives
// the default NaN).
enum class Reading { Zero, Finite, Infinite, NotANumber };
Reading ReadingOf(Encoding encoding);
inline Reading ReadingOf(Extended v) { return ReadingOf(EncodingOf(v)); }

// The ten bytes as 20 lower-case hex digits, most significant first: sign and exponent (4),
// then the significand (16). "4002c5438e4ba4205751" is 12.3289931254130545471.
std::string HexImage(Extended v);
// Reads exactly 20 hex digits (either case) back into the value they spell; false, and
// `value` untouched, for anything else.
bool ReadHexImage(std::string_view text, Extended& value);

// A value's two fields straight from and to a value's storage, its padding left alone: copying a
// long double by value goes through the x87 unit's ten-byte load and store, far slower.
inline Bits BitsAt(const Extended* v) {
    Bits b;
    std::memcpy(&b.significand, v, sizeof b.significand);
    std::memcpy(&b.signExponent, reinterpret_cast<const unsigned char*>(v) + kSignExponentByte,
                sizeof b.signExponent);
    return b;
}
inline void StoreBits(Extended* v, Bits b) {
    std::memcpy(v, &b.significand, sizeof b.significand);
    std::memcpy(reinterpret_cast<unsigned char*>(v) + kSignExponentByte, &b.signExponent,
                sizeof b.signExponent);
}

#if STREAMDET_X87
static_assert(std::numeric_limits<long double>::digits == 64,
              "the x87 path needs long double to be the x87 80-bit extended format");

// The x87 control word. Bits 8-9 are precision control (11: 64-bit significand), bits 10-11
// rounding control (00: to nearest); the low bits mask the exceptions.
constexpr std::uint16_t kPrecisionAndRounding = 0x0F00;
constexpr std::uint16_t kExtendedToNearest = 0x0300;

inline std::uint16_t ControlWord() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

inline void SetControlWord(std::uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }
#endif
}  // namespace vcl::float80
