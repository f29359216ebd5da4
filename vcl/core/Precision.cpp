#include "vcl/core/Precision.h"

#include "vcl/core/float80/Float80.h"

namespace vcl {
#if STREAMDET_X87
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
#else
// The portable arithmetic has no control word: it always rounds as the unit does at extended
// precision.
bool ExtendedPrecision() { return true; }
bool RestoreExtendedPrecision() { return true; }
#endif
}  // namespace vcl
