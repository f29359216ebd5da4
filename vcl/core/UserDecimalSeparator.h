#pragma once
// The decimal separator of the user's number settings as the system's C runtime has them, one
// reader for each system (UserDecimalSeparator*.cpp): the runner's text lines take it, and so
// does the window on Windows (the other window systems read their own toolkit's,
// vcl::native::DecimalSeparator).
#include <string>

namespace vcl {
// One or more bytes of UTF-8 (e.g. U+066B); "." where the settings give none:
// - Windows: LOCALE_SDECIMAL of the user's regional settings, the whole text;
// - Linux: the decimal point of LC_NUMERIC as the environment sets it;
// - WebAssembly: "." (its C library has only the C locale).
std::string UserDecimalSeparator();
}  // namespace vcl
