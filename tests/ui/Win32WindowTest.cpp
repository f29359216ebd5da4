// The main window on the Win32 backend, under Wine: runs driven by clicks posted to the
// button's window, the readout and its colours as the form paints them, the stop paths, the
// mended faults (a click while a stop is pending, a message box inside a compute step, an
// exception out of a run), and closing or ending the session mid-run.
#include <gtest/gtest.h>

#include "vcl/win32/Api.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Entry.h"
#include "stream/StreamPass.h"
#include "tests/support/Bits.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Win32WindowDriver.h"
#include "ui/Unit1.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/Random.h"

using testsupport::AtDispatch;
using testsupport::Later;
using testsupport::PaintedTextColour;
using testsupport::PostClick;

namespace {
const AnsiString kBlank(25, ' ');
constexpr COLORREF kNavy = RGB(0, 0, 0x80);
constexpr COLORREF kRed = RGB(0xFF, 0, 0);

// Holds each pass of the form's run for at least `ms` milliseconds, so a run lasts long
// enough for the timer's ticks however fast the arithmetic gets.
void Pace(TForm1* form, int ms) {
    Later(0, [form, ms] {
        if (!form->Running()) return;
        Sleep(static_cast<DWORD>(ms));
        Pace(form, ms);
    });
}

class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::srand(1);
        vcl::DecimalSeparator = ',';
        form = std::make_unique<TForm1>(Application);
        form->Show();
    }
    void TearDown() override {
        form.reset();
        vcl::DecimalSeparator = '.';
        for (const DMatrix& slot : WorkPool) EXPECT_EQ(slot.Row, nullptr);
    }

    // The state a run leaves behind.
    void ExpectStopped() {
        EXPECT_EQ(form->Idle, 1);
        EXPECT_EQ(testsupport::WindowText(form->Button1->Handle()), "ПУСК");
        EXPECT_EQ(PaintedTextColour(form->Label1), kRed);
        EXPECT_EQ(PaintedTextColour(form->Label2), kRed);
        EXPECT_FALSE(form->Timer1->Enabled);
        EXPECT_EQ(form->X.Row, nullptr);
        EXPECT_EQ(form->X2.Row, nullptr);
    }

    std::unique_ptr<TForm1> form;
};
}  // namespace

TEST_F(Win32Window, StartsAsDesigned) {
    EXPECT_EQ(testsupport::WindowText(form->Handle()), "Form1");
    EXPECT_EQ(testsupport::WindowText(form->Button1->Handle()), "ПУСК");
    EXPECT_EQ(testsupport::WindowText(form->Label1->Handle()), kBlank);
    RECT window;
    GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(window.left, 193);
    EXPECT_EQ(window.top, 111);
    EXPECT_EQ(window.right - window.left, 870);
    EXPECT_EQ(window.bottom - window.top, 640);
    const RECT button = testsupport::BoundsInParent(form->Button1);
    EXPECT_EQ(button.left, 168);
    EXPECT_EQ(button.top, 128);
    EXPECT_EQ(button.right - button.left, 75);
    EXPECT_EQ(button.bottom - button.top, 25);
    EXPECT_EQ(testsupport::BoundsInParent(form->Label2).top, 304);
    for (TLabel* label : {form->Label1, form->Label2}) {
        const LOGFONTW font = testsupport::FontOf(label);
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        EXPECT_EQ(font.lfHeight, -13);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Shell Dlg 2");
    }
    EXPECT_EQ(testsupport::FontOf(form->Button1).lfHeight, -11);
    EXPECT_EQ(GetFocus(), form->Button1->Handle());
    EXPECT_FALSE(form->Timer1->Enabled);
    EXPECT_EQ(form->Timer1->Interval, 500u);
    EXPECT_EQ(form->Computing, 1);
    EXPECT_EQ(form->Idle, 1);
}

TEST_F(Win32Window, QuickDoubleClickEndsTheRunAfterOneRow) {
    long double firstValue = 0;
    PostClick(form->Button1);
    Later(0, [&] { firstValue = form->X.Row[0][0]; });
    PostClick(form->Button1);
    Application->ProcessMessages();

    EXPECT_EQ(form->X.RowCount, 1);
    EXPECT_EQ(form->Computing, 1);
    EXPECT_EQ(form->Label1->Caption.get(), kBlank);
    ExpectStopped();
    EXPECT_SAME_BITS(firstValue, 131 * stream::kUnit);
}

// The readout during a run: navy labels with the values of the last compute step, then a
// click from inside a tick stops the run after its pass; the labels turn red and keep it.
TEST_F(Win32Window, ClickDuringARunStopsItAfterTheCurrentPass) {
    AnsiString shown1, shown2, expected1, expected2;
    COLORREF during1 = 0, during2 = 0;
    int rowsAtClick = 0;
    std::string captionAtClick;
    TNotifyEvent readout = form->Timer1->OnTimer;
    bool clicked = false;
    form->Timer1->OnTimer = [&](TObject* sender) {
        readout(sender);
        if (clicked || form->Label1->Caption.get() == kBlank) return;
        clicked = true;
        shown1 = form->Label1->Caption;
        shown2 = form->Label2->Caption;
        expected1 = "X2[0][0] = " + vcl::FloatToStr(form->X2.Row[0][0], ',');
        expected2 = "det = " + vcl::FloatToStr(form->DetX2, ',');
        during1 = PaintedTextColour(form->Label1);
        during2 = PaintedTextColour(form->Label2);
        rowsAtClick = form->X.RowCount;
        captionAtClick = testsupport::WindowText(form->Button1->Handle());
        PostClick(form->Button1);
    };
    PostClick(form->Button1);
    Pace(form.get(), 1);
    Application->ProcessMessages();
    ASSERT_TRUE(clicked) << "no tick showed a readout";

    EXPECT_EQ(shown1, expected1);
    EXPECT_EQ(shown2, expected2);
    EXPECT_EQ(testsupport::WindowText(form->Label1->Handle()), expected1);
    EXPECT_EQ(during1, kNavy);
    EXPECT_EQ(during2, kNavy);
    EXPECT_EQ(captionAtClick, "СТОП");
    // The click posted in a pass is dispatched in the next one, which is the last.
    EXPECT_EQ(form->X.RowCount, rowsAtClick + 1);
    ExpectStopped();
    EXPECT_EQ(form->Label1->Caption.get(), expected1);
    // GoogleTest's regular expressions on Windows have no brackets: the readout spelt out.
    const std::string prefix = "X2[0][0] = ";
    ASSERT_EQ(shown1.rfind(prefix, 0), 0u) << shown1;
    const std::string number = shown1.substr(prefix.size());
    const auto comma = number.find(',');
    ASSERT_NE(comma, std::string::npos) << shown1;
    EXPECT_TRUE(comma >= 1 && comma <= 2 && comma + 1 < number.size()) << shown1;
    EXPECT_EQ(number.find_first_not_of("0123456789,"), std::string::npos) << shown1;
}

TEST_F(Win32Window, RunEndsByItselfAtTheRowLimit) {
    PostClick(form->Button1);
    Application->ProcessMessages();
    ASSERT_FALSE(form->Running());
    EXPECT_EQ(form->X.RowCount, 10000);
    ExpectStopped();
}

// A third click while the stopping run is still on the stack must not start a run nested in
// it over X and X2 still held.
TEST_F(Win32Window, ClickWhileAStopIsPendingIsIgnored) {
    int rowCountAfter = 0;
    PostClick(form->Button1);
    Later(0, [&] {
        PostClick(form->Button1);
        PostClick(form->Button1);
        Later(0, [&] { rowCountAfter = form->X.RowCount; });
    });
    Application->ProcessMessages();
    EXPECT_EQ(rowCountAfter, 2);
    EXPECT_EQ(form->X.RowCount, 2);
    ExpectStopped();
}

// The real MessageBoxW inside a compute step: its own loop dispatches the ticks while
// Computing is 1, which leave the labels; after OK the run goes on until a click stops it.
TEST_F(Win32Window, MessageBoxInAComputeStepDoesNotHangTheReadout) {
    vcl::SetMessagePresenter(vcl::ShowMessageDialog);
    Application->MainForm = form.get();
    int ticks = 0, ticksInBox = 0;
    std::string boxText;
    AnsiString beforeBox, inBox = "?";
    TNotifyEvent readout = form->Timer1->OnTimer;
    form->Timer1->OnTimer = [&](TObject* sender) {
        ++ticks;
        readout(sender);
    };
    PostClick(form->Button1);
    AtDispatch(60, [&] {
        form->Timer1Timer(form->Timer1);
        beforeBox = form->Label1->Caption;
        // The next compute step meets a shape that does not fit and shows its message.
        form->X2.Cols = stream::N - 1;
        const int ticksBefore = ticks;
        Later(1300, [&, ticksBefore] {
            HWND box = testsupport::MessageBoxWindow();
            ticksInBox = ticks - ticksBefore;
            inBox = form->Label1->Caption;
            if (box == nullptr) return;
            for (HWND child = GetWindow(box, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                if (testsupport::WindowText(child).find("матриц") != std::string::npos)
                    boxText = testsupport::WindowText(child);
            form->X2.Cols = stream::N;
            PostClick(form->Button1);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
    });
    Application->ProcessMessages();
    Application->MainForm = nullptr;
    vcl::SetMessagePresenter([](const AnsiString& text, const AnsiString&, int) {
        ADD_FAILURE() << "unexpected message box: " << text;
        return IDOK;
    });
    ASSERT_FALSE(form->Running());
    EXPECT_EQ(boxText, dmatrix_messages::kAssignmentMismatch);
    EXPECT_GE(ticksInBox, 1);
    EXPECT_EQ(inBox, beforeBox);
    EXPECT_EQ(form->Displaying, 0);
    ExpectStopped();
}

// An exception out of the running handler still ends the run and is shown.
TEST_F(Win32Window, ExceptionInARunEndsTheRunAndIsShown) {
    testsupport::MessageRecorder messages;
    int boxes = 0;
    vcl::SetMessagePresenter([&](const AnsiString& text, const AnsiString&, int) -> int {
        if (boxes++ == 0) throw Exception("сбой в шаге");
        messages.shown.push_back({text, "", 0});
        return IDOK;
    });
    PostClick(form->Button1);
    AtDispatch(60, [&] { form->X2.Cols = stream::N - 1; });
    Application->ProcessMessages();
    ASSERT_FALSE(form->Running());
    EXPECT_EQ(form->X.RowCount, 61);
    EXPECT_EQ(WorkPool[0].Row, nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "сбой в шаге");
    ExpectStopped();
}

// The close button during a run asks for the stop; the window stays until the run's end
// steps are done, then closes.
TEST_F(Win32Window, ClosingMidRunStopsTheRunThenCloses) {
    bool visibleAfterRequest = false;
    int rowsAtClose = 0;
    PostClick(form->Button1);
    AtDispatch(100, [&] {
        rowsAtClose = form->X.RowCount;
        SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
        visibleAfterRequest = IsWindowVisible(form->Handle()) != 0;
    });
    Application->ProcessMessages();
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(form->X.RowCount, rowsAtClose);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    ExpectStopped();
}

// Per-monitor DPI awareness: the form description's lengths are at 96 DPI and follow the
// monitor's DPI, as at QT_SCALE_FACTOR=2. This test runs once more at 192 DPI, told by
// STREAMDET_EXPECTED_DPI.
TEST_F(Win32Window, LayoutFollowsTheMonitorsDpi) {
    const char* given = std::getenv("STREAMDET_EXPECTED_DPI");
    const int dpi = given != nullptr ? std::atoi(given) : 96;
    ASSERT_EQ(form->Dpi(), dpi);
    const auto scaled = [dpi](int length) { return MulDiv(length, dpi, 96); };
    RECT window;
    GetWindowRect(form->Handle(), &window);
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
    HDC dc = GetDC(form->Label1->Handle());
    SelectObject(dc, form->Label1->FontHandle());
    const std::wstring text = vcl::win32::Widen(form->Label1->Caption.get());
    SIZE needed{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
    ReleaseDC(form->Label1->Handle(), dc);
    EXPECT_GE(label.right - label.left, needed.cx);
    EXPECT_GE(label.bottom - label.top, needed.cy);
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
            EXPECT_EQ(SendMessageW(Form1->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
            SendMessageW(Form1->Handle(), WM_ENDSESSION, TRUE, 0);
        });
    });
    EXPECT_EQ(StreamdetMain(), 0);
    EXPECT_TRUE(wasRunning);
    EXPECT_GT(rowsAtEnd, 50);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}
