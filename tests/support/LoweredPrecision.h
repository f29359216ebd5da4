#pragma once
// The x87 unit left as a library or a launcher might leave it: double precision (53-bit
// significand, precision control 10) and rounding toward zero (rounding control 11). Only
// where there is an x87 unit.
#include <cstdint>

#include "vcl/core/float80/Float80.h"

#if STREAMDET_X87
namespace testsupport {
constexpr std::uint16_t kDoubleTowardZero = 0x0E00;

// Sets that control word and returns the one it replaced.
inline std::uint16_t LowerPrecision() {
    const std::uint16_t saved = vcl::float80::ControlWord();
    vcl::float80::SetControlWord(static_cast<std::uint16_t>(
        (saved & ~vcl::float80::kPrecisionAndRounding) | kDoubleTowardZero));
    return saved;
}
}  // namespace testsupport
#endif
