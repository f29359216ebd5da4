#include <cstdio>

#include "app/Entry.h"
#include "vcl/forms/Forms.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main() {
    // Qt would abort with misleading lines; say what is missing instead.
    if (!vcl::HasDisplay()) {
        std::fputs(
            "streamdet: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
            "streamdet-cli runs the stream without a window\n",
            stderr);
        return 1;
    }
    return StreamdetMain();
}
