// main of the window suites: the offscreen platform unless the caller chose one (the test
// discovery runs binaries without the tests' environment), the application object, and a
// presenter that fails the test on any message box a test does not expect.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/core/Application.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    vcl::SetMessagePresenter([](const AnsiString& text, const AnsiString&, int) {
        ADD_FAILURE() << "unexpected message box: " << text;
        return IDOK;
    });
    return RUN_ALL_TESTS();
}
