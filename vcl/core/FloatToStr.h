#pragma once
// Number to text as the program shows it: 15 significant digits, correctly rounded from the
// 80-bit value, trailing zeros dropped; fixed notation for decimal exponents -3..15 (the value
// as 0.d1d2... x 10^e after rounding), otherwise d.ddd...E<exp>. Independent of the C
// library's locale state: the decimal separator is a parameter.
#include "vcl/core/AnsiString.h"

namespace vcl {
// The separator FloatToStr(value) uses; the window program sets it from the user's locale.
extern char DecimalSeparator;

AnsiString FloatToStr(long double value, char decimalSeparator);
}  // namespace vcl

inline AnsiString FloatToStr(long double value) {
    return vcl::FloatToStr(value, vcl::DecimalSeparator);
}
