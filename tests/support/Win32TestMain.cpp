// main of the window suites on the Win32 backend: the application object, and a presenter
// that fails the test on any message box a test does not expect. Under Wine with no X
// display, a window would wait for ever: such a run stops at once and says why.
#include <gtest/gtest.h>

#include "vcl/win32/Api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcl/core/Application.h"

namespace {
bool UnderWineWithoutDisplay() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    const char* display = std::getenv("DISPLAY");
    return wine && (display == nullptr || *display == '\0');
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests) && UnderWineWithoutDisplay()) {
        std::fputs("no X display for Wine (DISPLAY is unset): the windows would never show\n",
                   stderr);
        return 1;
    }
    Application->Initialize();
    vcl::SetMessagePresenter([](const AnsiString& text, const AnsiString&, int) {
        ADD_FAILURE() << "unexpected message box: " << text;
        return IDOK;
    });
    return RUN_ALL_TESTS();
}
