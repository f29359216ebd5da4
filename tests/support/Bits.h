#pragma once
// 80-bit values compared as their ten bytes, and printed as their image on a mismatch.
#include <gtest/gtest.h>

#include "vcl/core/Float80.h"

namespace testsupport {
using vcl::float80::FromParts;
using vcl::float80::HexImage;
using vcl::float80::ImageOf;

inline ::testing::AssertionResult SameBits(Extended actual, Extended expected) {
    if (vcl::float80::SameBits(actual, expected)) return ::testing::AssertionSuccess();
#if STREAMDET_X87
    return ::testing::AssertionFailure()
           << HexImage(actual) << " (" << static_cast<double>(actual) << ") where "
           << HexImage(expected) << " (" << static_cast<double>(expected) << ") was expected";
#else
    return ::testing::AssertionFailure()
           << HexImage(actual) << " where " << HexImage(expected) << " was expected";
#endif
}
}  // namespace testsupport

#define EXPECT_SAME_BITS(actual, expected) \
    EXPECT_TRUE(::testsupport::SameBits((actual), (expected)))
