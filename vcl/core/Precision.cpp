#include "vcl/core/Precision.h"

#include "vcl/core/Float80.h"

namespace vcl {
bool ExtendedPrecision() {
    return (float80::ControlWord() & float80::kPrecisionAndRounding) == float80::kExtendedToNearest;
}

bool RestoreExtendedPrecision() {
    const std::uint16_t control = float80::ControlWord();
    if ((control & float80::kPrecisionAndRounding) == float80::kExtendedToNearest) return true;
    float80::SetControlWord(static_cast<std::uint16_t>((control & ~float80::kPrecisionAndRounding) |
                                                       float80::kExtendedToNearest));
    return false;
}
}  // namespace vcl
