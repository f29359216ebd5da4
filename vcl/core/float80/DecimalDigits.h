#pragma once
// Decimal digits of an 80-bit value, produced from its bits alone: no C library, no locale.
// Every finite 80-bit value is a dyadic fraction, so its decimal expansion is finite: the
// digits are those of the exact value, rounded once, to nearest with ties to even, as
// printf rounds.
#include <string>

#include "vcl/core/float80/Extended.h"

namespace vcl {
// |v| rounded to `significant` digits (1 to 25): v ~ 0.d1 d2 ... dn x 10^exponent, d1 != 0.
// `digits` holds all n digits, trailing zeros included.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// For a finite, non-zero v: a normal or denormal value, or a pseudo-denormal (read as the
// unit reads it). The sign is ignored.
DecimalDigits RoundToSignificantDigits(Extended v, int significant);
}  // namespace vcl
