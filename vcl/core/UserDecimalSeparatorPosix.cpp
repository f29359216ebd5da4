#include <clocale>

#include "vcl/core/UserDecimalSeparator.h"

namespace vcl {
// Afterwards LC_NUMERIC is "C" again, so that nothing the C library formats (the runner's
// summary line) takes the locale's separator, or drops its digits where that is empty.
std::string UserDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    std::string separator = point != nullptr && *point != '\0' ? point : ".";
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}
}  // namespace vcl
