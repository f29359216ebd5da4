#include "vcl/core/Precision.h"

#include <cstdint>

namespace vcl {
namespace {
// Bits 8-9: precision control (11 = 64-bit significand); bits 10-11: rounding (00 = nearest).
constexpr std::uint16_t kPrecisionAndRounding = 0x0F00;
constexpr std::uint16_t kExtendedToNearest = 0x0300;

std::uint16_t ControlWord() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}
}  // namespace

bool ExtendedPrecision() { return (ControlWord() & kPrecisionAndRounding) == kExtendedToNearest; }

bool RestoreExtendedPrecision() {
    const std::uint16_t control = ControlWord();
    if ((control & kPrecisionAndRounding) == kExtendedToNearest) return true;
    const auto wanted =
        static_cast<std::uint16_t>((control & ~kPrecisionAndRounding) | kExtendedToNearest);
    asm volatile("fldcw %0" : : "m"(wanted));
    return false;
}
}  // namespace vcl
