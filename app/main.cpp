#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Entry.h"
#include "vcl/core/Quote.h"
#include "vcl/core/StandardDescriptors.h"
#include "vcl/forms/Forms.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {
constexpr const char* kWithoutAWindow = "streamdet-cli runs the stream without a window";

// A window system is named but cannot be started (no server at DISPLAY, a name that is no
// display, no such platform): one line that names the settings, instead of Qt's abort.
void NoWindowSystem() {
    std::string settings;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        settings += (settings.empty() ? "" : ", ") + std::string(name) + "=" + vcl::Quote(value);
    }
    const std::string line = "streamdet: the window system cannot be started (" + settings + "); " +
                             kWithoutAWindow + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Inside Qt's start-up, with half an application object: nothing to save, nothing to undo.
    std::_Exit(1);
}
}  // namespace

int main() {
    // First: Qt's X connection must not become standard error.
    vcl::OpenClosedStandardDescriptors();
    // Qt would abort with misleading lines; say what is missing instead.
    if (!vcl::HasDisplay()) {
        std::fprintf(stderr,
                     "streamdet: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
                     "unset); %s\n",
                     kWithoutAWindow);
        return 1;
    }
    vcl::OnWindowSystemFailure(NoWindowSystem);
    return StreamdetMain();
}
