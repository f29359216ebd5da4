#pragma once
// The decimal separator of the user's regional settings on Windows, read once for both
// programs: the window shows its numbers with it, the runner its text lines.
#include <string>

namespace vcl {
// LOCALE_SDECIMAL of the user's locale, the whole text in UTF-8 (it may be several bytes,
// e.g. U+066B); "." where the settings give none.
std::string UserDecimalSeparator();
}  // namespace vcl
