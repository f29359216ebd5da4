#include "app/Entry.h"
#include "vcl/core/StandardDescriptors.h"
#include "vcl/forms/Native.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main() {
    // First: the window system's connection must not become standard error.
    vcl::OpenClosedStandardDescriptors();
    if (!vcl::native::PrepareDisplay("streamdet", "streamdet-cli runs the stream without a window"))
        return 1;
    return StreamdetMain();
}
