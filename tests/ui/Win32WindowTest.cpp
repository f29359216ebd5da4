// What only the Win32 window system shows of the main window, under Wine (the rest is the
// shared window suite, Unit1Test.cpp): per-monitor DPI, with every length of the form
// description scaled at the window (Qt scales the whole window instead, tested with
// QT_SCALE_FACTOR=2), and the end of the session (WM_QUERYENDSESSION, WM_ENDSESSION; on
// Linux, the signals of the entry's suite).
#include <gtest/gtest.h>

#include "vcl/win32/Api.h"
// (after Api.h)
#include <oleacc.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Entry.h"
#include "tests/support/Win32WindowDriver.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WindowFixture.h"
#include "ui/Unit1.h"
#include "vcl/core/Random.h"

using testsupport::AtDispatch;
using testsupport::Later;
using testsupport::PostClick;

namespace {
class Win32Window : public testsupport::WindowFixture {};
}  // namespace

// Per-monitor DPI awareness: the form description's lengths are at 96 DPI and follow the
// monitor's DPI, as at QT_SCALE_FACTOR=2. This test runs once more at 192 DPI, told by
// STREAMDET_EXPECTED_DPI.
TEST_F(Win32Window, LayoutFollowsTheMonitorsDpi) {
    const char* given = std::getenv("STREAMDET_EXPECTED_DPI");
    const int dpi = given != nullptr ? std::atoi(given) : 96;
    ASSERT_EQ(vcl::win32::WindowOf(form->Native()).Dpi(), dpi);
    const auto scaled = [dpi](int length) { return MulDiv(length, dpi, 96); };
    RECT window;
    GetWindowRect(vcl::win32::HandleOf(*form), &window);
    EXPECT_EQ(window.right - window.left, scaled(870));
    EXPECT_EQ(window.bottom - window.top, scaled(640));
    const RECT button = testsupport::BoundsInParent(form->Button1);
    EXPECT_EQ(button.left, scaled(168));
    EXPECT_EQ(button.top, scaled(128));
    EXPECT_EQ(button.right - button.left, scaled(75));
    EXPECT_EQ(button.bottom - button.top, scaled(25));
    EXPECT_EQ(testsupport::FontOf(form->Label1).lfHeight, -scaled(13));
    EXPECT_EQ(testsupport::FontOf(form->Button1).lfHeight, -scaled(11));
    // The properties stay at 96 DPI; the text fits at any.
    form->Label1->Caption = "X2[0][0] = -1,23456789012346E-4951";
    EXPECT_EQ(form->Label1->Left, 168);
    const RECT label = testsupport::BoundsInParent(form->Label1);
    EXPECT_EQ(label.top, scaled(264));
    const testsupport::Extent needed = testsupport::TextExtent(form->Label1);
    EXPECT_GE(label.right - label.left, needed.width);
    EXPECT_GE(label.bottom - label.top, needed.height);
}

// What assistive tools call the button, through the system's accessible object for its
// window: its caption, as the user sees it, in a run too (speech control by the caption).
TEST_F(Win32Window, TheButtonIsCalledByItsCaption) {
    const auto accessibleName = [this] {
        IAccessible* accessible = nullptr;
        if (FAILED(AccessibleObjectFromWindow(vcl::win32::HandleOf(*form->Button1), OBJID_CLIENT,
                                              __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&accessible))))
            return std::string("(no accessible object)");
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        const HRESULT got = accessible->get_accName(self, &name);
        accessible->Release();
        if (FAILED(got) || name == nullptr) return std::string("(no name)");
        std::string text = vcl::win32::Narrow(std::wstring(name, SysStringLen(name)));
        SysFreeString(name);
        return text;
    };
    EXPECT_EQ(accessibleName(), "ПУСК");
    std::string inRun;
    AtDispatch(5, [&] {
        inRun = accessibleName();
        PostClick(form->Button1);
    });
    PostClick(form->Button1);
    Application->ProcessMessages();
    EXPECT_EQ(inRun, "СТОП");
    EXPECT_EQ(accessibleName(), "ПУСК");
}

// The whole program in this process: the session ends during a run (WM_QUERYENDSESSION, then
// WM_ENDSESSION); the run stops after its pass, the window closes and the program returns 0.
TEST(Win32Program, SessionEndDuringARunStopsItAndEndsWithZero) {
    vcl::srand(1);
    int rowsAtEnd = 0;
    bool wasRunning = false;
    Later(0, [&] {
        PostClick(Form1->Button1);
        AtDispatch(100, [&] {
            wasRunning = Form1->Running();
            rowsAtEnd = Form1->X.RowCount;
            EXPECT_EQ(SendMessageW(vcl::win32::HandleOf(*Form1), WM_QUERYENDSESSION, 0, 0), TRUE);
            SendMessageW(vcl::win32::HandleOf(*Form1), WM_ENDSESSION, TRUE, 0);
        });
    });
    EXPECT_EQ(StreamdetMain(), 0);
    EXPECT_TRUE(wasRunning);
    EXPECT_GT(rowsAtEnd, 50);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
    // The loop took its WM_QUIT with it: the thread's later dispatching reaches the timers.
    MSG quit;
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    bool ticked = false;
    Later(50, [&] { ticked = true; });
    EXPECT_TRUE(testsupport::DispatchUntil([&] { return ticked; }, 30000));
}
