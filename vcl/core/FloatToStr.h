#pragma once
// Number to text as the program shows it: 15 significant digits, correctly rounded from the
// 80-bit value, trailing zeros dropped; fixed notation for decimal exponents -3..15 (the value
// as 0.d1d2... x 10^e after rounding), otherwise d.ddd...E<exp>. The digits come from the
// value's bits alone, never from the C library, so no locale state can reach them; the
// decimal separator is a parameter, one or more bytes of UTF-8.
#include "vcl/core/AnsiString.h"
#include "vcl/core/float80/Extended.h"

namespace vcl {
// The separator FloatToStr(value) uses; the window program sets it from the user's settings.
extern AnsiString DecimalSeparator;

AnsiString FloatToStr(Extended value, const AnsiString& decimalSeparator);
inline AnsiString FloatToStr(Extended value, char decimalSeparator) {
    return FloatToStr(value, AnsiString(1, decimalSeparator));
}
}  // namespace vcl

inline AnsiString FloatToStr(Extended value) {
    return vcl::FloatToStr(value, vcl::DecimalSeparator);
}
