// main of the window suites: the offscreen platform unless the caller chose one (the test
// discovery runs binaries without the tests' environment; ctest gives every test of these
// suites the offscreen platform itself, whatever the caller's environment says), no session
// bus, the application object, and a presenter that fails the test on any message box a test
// does not expect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/DesktopSettings.h"
#include "vcl/core/Application.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
    // The platform and the display are the test's (ctest gives every test of these suites the
    // offscreen platform; a test that runs this binary again names the platform and display),
    // and so is the scale: 1, or STREAMDET_TEST_SCALE_FACTOR where a test asks for another. A
    // desktop's other settings (its scale, the fonts' DPI, a theme, a style) are none of the
    // tests'.
    for (const std::string& name : testsupport::DesktopSettings())
        if (name != "QT_QPA_PLATFORM" && name != "DISPLAY") unsetenv(name.c_str());
    if (const char* scale = std::getenv("STREAMDET_TEST_SCALE_FACTOR"))
        setenv("QT_SCALE_FACTOR", scale, 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A desktop's session bus is no part of any test: without this, Qt looks for one (and its
    // accessibility bus), and libdbus keeps what it allocates to the end, a leak to
    // LeakSanitizer. The children the suites start inherit it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    vcl::SetMessagePresenter([](const AnsiString& text, const AnsiString&, int) {
        ADD_FAILURE() << "unexpected message box: " << text;
        return IDOK;
    });
    return RUN_ALL_TESTS();
}
