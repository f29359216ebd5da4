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
#include "vcl/win32/Win32Control.h"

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

// A form's window stays inside the work area of its monitor, whatever the DPI made of the
// lengths of its description (at 150 % a 1080-line screen has room for 720 of them): moved
// back from an edge it would run past, shrunk where it is larger, left where it fits. This
// test runs at 96 DPI and once more at 192 (STREAMDET_EXPECTED_DPI).
TEST(Win32Layer, FormsStayInsideTheirMonitorsWorkArea) {
    TForm form(Application);
    const char* given = std::getenv("STREAMDET_EXPECTED_DPI");
    const HWND handle = vcl::win32::HandleOf(form);
    const int dpi = static_cast<int>(GetDpiForWindow(handle));
    EXPECT_EQ(dpi, given != nullptr ? std::atoi(given) : 96);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_NE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor),
              0);
    const RECT work = monitor.rcWork;
    const auto scaled = [dpi](int length) { return MulDiv(length, dpi, 96); };
    // The work area in the form description's lengths, rounded down.
    const int x0 = work.left * 96 / dpi, y0 = work.top * 96 / dpi;
    const int wide = (work.right - work.left) * 96 / dpi;
    const int high = (work.bottom - work.top) * 96 / dpi;
    const struct {
        const char* what;
        int left, top, width, height;  // from the work area's corner
        RECT expected;
    } cases[] = {
        {"fits", 100, 100, 300, 200,
         RECT{scaled(x0 + 100), scaled(y0 + 100), scaled(x0 + 100) + scaled(300),
              scaled(y0 + 100) + scaled(200)}},
        {"past the bottom", 100, high - 100, 300, 200,
         RECT{scaled(x0 + 100), work.bottom - scaled(200), scaled(x0 + 100) + scaled(300),
              work.bottom}},
        {"past the right and the bottom", wide - 50, high - 50, 300, 200,
         RECT{work.right - scaled(300), work.bottom - scaled(200), work.right, work.bottom}},
        {"before the left and the top", -40, -30, 300, 200,
         RECT{work.left, work.top, work.left + scaled(300), work.top + scaled(200)}},
        {"larger than the work area", 10, 10, wide + 200, high + 100, work},
    };
    for (const auto& c : cases) {
        form.Width = c.width;
        form.Height = c.height;
        form.Left = x0 + c.left;
        form.Top = y0 + c.top;
        RECT window{};
        GetWindowRect(handle, &window);
        EXPECT_EQ(window.left, c.expected.left) << c.what;
        EXPECT_EQ(window.top, c.expected.top) << c.what;
        EXPECT_EQ(window.right, c.expected.right) << c.what;
        EXPECT_EQ(window.bottom, c.expected.bottom) << c.what;
        // The properties keep the description's lengths.
        EXPECT_EQ(form.Width, c.width) << c.what;
    }
}
