#pragma once
// 80-bit values compared and printed as their ten bytes: sign and exponent, then significand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace testsupport {
using Image = std::array<std::uint8_t, 10>;

inline Image ImageOf(long double v) {
    Image image{};
    std::memcpy(image.data(), &v, image.size());
    return image;
}

inline long double FromImage(std::uint16_t signExponent, std::uint64_t significand) {
    long double v = 0;
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, 2);
    return v;
}

// "sxxx:ssssssssssssssss" for failure messages.
inline std::string HexImage(long double v) {
    const Image image = ImageOf(v);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (int i = 9; i >= 0; --i) {
        text += digits[image[static_cast<std::size_t>(i)] >> 4];
        text += digits[image[static_cast<std::size_t>(i)] & 15];
        if (i == 8) text += ':';
    }
    return text;
}

inline ::testing::AssertionResult SameBits(long double actual, long double expected) {
    if (ImageOf(actual) == ImageOf(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << HexImage(actual) << " (" << static_cast<double>(actual) << ") where "
           << HexImage(expected) << " (" << static_cast<double>(expected) << ") was expected";
}
}  // namespace testsupport

#define EXPECT_SAME_BITS(actual, expected) \
    EXPECT_TRUE(::testsupport::SameBits((actual), (expected)))
