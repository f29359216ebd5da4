// What only the Win32 window system shows, under Wine (the rest is the shared layer suite,
// LayerTest.cpp): WM_QUIT is a message of the thread's queue that ProcessMessages must leave
// for Run (Qt's quit is a flag of its loop), and the decimal separator from the user's
// regional settings in the registry.
#include <gtest/gtest.h>

#include "vcl/win32/Api.h"

#include <cstdlib>
#include <string>

#include "tests/support/WindowDriver.h"
#include "vcl/core/FloatToStr.h"

using testsupport::Later;

// Terminate during a dispatch: ProcessMessages returns with what was waiting done and leaves
// WM_QUIT for Run's loop.
TEST(Win32Layer, ProcessMessagesLeavesTheQuitForRun) {
    bool waitingRan = false;
    Later(0, [] { PostQuitMessage(3); });
    Later(0, [&] { waitingRan = true; });
    Application->ProcessMessages();
    EXPECT_TRUE(waitingRan);
    MSG quit;
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
}

// Initialize takes the separator from the user's regional settings, the whole of it: this test
// runs once more for a user whose decimal symbol is a comma and once for U+066B (two bytes of
// UTF-8), told what to expect by STREAMDET_EXPECTED_SEPARATOR (read as UTF-16: the C library's
// getenv would give it in the ANSI code page).
TEST(Win32Layer, DecimalSeparatorComesFromTheUserSettings) {
    const wchar_t* expected = _wgetenv(L"STREAMDET_EXPECTED_SEPARATOR");
    const std::string separator =
        expected != nullptr && *expected != L'\0' ? vcl::win32::Narrow(expected) : ".";
    EXPECT_EQ(vcl::DecimalSeparator, separator);
    EXPECT_EQ(FloatToStr(0.5L), "0" + separator + "5");
}
