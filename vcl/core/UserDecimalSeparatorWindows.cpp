#include <windows.h>

#include "vcl/core/UserDecimalSeparator.h"

namespace vcl {
std::string UserDecimalSeparator() {
    // From the user's settings, not the C library's locale: that one stays "C", so that no
    // formatting of the C library changes its separator.
    wchar_t wide[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, wide, LOCALE_NAME_MAX_LENGTH) <=
        1)
        return ".";
    char utf8[4 * LOCALE_NAME_MAX_LENGTH] = {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    return bytes > 1 ? std::string(utf8, static_cast<std::size_t>(bytes - 1)) : ".";
}
}  // namespace vcl
