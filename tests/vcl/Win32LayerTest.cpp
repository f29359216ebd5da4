// The Win32 part of the platform layer, under Wine: handler exceptions, the message loop's
// rules, focus and keys, the fonts and colours the controls are drawn with, the modal
// MessageBoxW, the decimal separator from the user's settings.
#include <gtest/gtest.h>

#include "vcl/win32/Api.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/MessageRecorder.h"
#include "tests/support/Win32WindowDriver.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/win32/Forms.h"

using testsupport::DispatchFor;
using testsupport::Later;
using testsupport::PostClick;
using testsupport::PostKey;

namespace {
struct Panel {
    Panel() {
        form = std::make_unique<TForm>(Application);
        form->Left = 100;
        form->Top = 100;
        form->Width = 300;
        form->Height = 200;
        button = new TButton(form.get());
        button->SetParent(form.get());
        button->Left = 10;
        button->Top = 10;
        button->Width = 80;
        button->Height = 25;
        button->Caption = "ПУСК";
        timer = new TTimer(form.get());
        timer->Enabled = false;
        timer->Interval = 20;
        form->Show();
    }
    std::unique_ptr<TForm> form;
    TButton* button;
    TTimer* timer;
};
}  // namespace

// Whatever a handler throws is shown, and the dispatch it came from goes on: the timer keeps
// ticking and the next click is handled.
TEST(Win32Layer, HandlerExceptionsAreShownAndDispatchingGoesOn) {
    testsupport::MessageRecorder messages;
    Panel panel;
    int throwKind = 0;
    panel.button->OnClick = [&](TObject*) {
        switch (throwKind++) {
            case 0:
                throw Exception("сбой в обработчике");
            case 1:
                throw std::runtime_error("standard failure");
            default:
                throw 42;
        }
    };
    int ticks = 0;
    panel.timer->OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, panel.timer);
        ++ticks;
        throw Exception("tick " + std::to_string(ticks));
    };
    panel.timer->Enabled = true;
    for (int i = 0; i < 3; ++i) PostClick(panel.button);
    DispatchFor(400);
    panel.timer->Enabled = false;

    ASSERT_GE(ticks, 3);
    ASSERT_EQ(messages.shown.size(), static_cast<std::size_t>(3 + ticks));
    std::vector<std::string> clicks;
    for (const auto& m : messages.shown)
        if (m.text.rfind("tick ", 0) != 0) clicks.push_back(m.text);
    EXPECT_EQ(clicks, (std::vector<std::string>{"сбой в обработчике", "standard failure", ""}));

    // Disabled, it stops ticking.
    const int stoppedAt = ticks;
    DispatchFor(100);
    EXPECT_EQ(ticks, stoppedAt);
}

// A handler may dispatch messages itself; what waits is handled inside that call, and what
// the handlers post meanwhile waits for the next call, as on Qt.
TEST(Win32Layer, ProcessMessagesHandlesWhatWaitsAndLeavesWhatComesMeanwhile) {
    Panel panel;
    std::vector<std::string> order;
    int depth = 0;
    panel.button->OnClick = [&](TObject*) {
        order.push_back("click at depth " + std::to_string(depth));
        ++depth;
        if (depth == 1) Application->ProcessMessages();
        --depth;
    };
    PostClick(panel.button);
    PostClick(panel.button);
    Application->ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"click at depth 0", "click at depth 1"}));

    // A handler that posts again each time it runs: one run per call, not a call that never
    // returns.
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        Later(0, again);
    };
    Later(0, again);
    for (int call = 1; call <= 3; ++call) {
        Application->ProcessMessages();
        EXPECT_EQ(runs, call);
    }
    // The one still posted runs once more, and ends the chain.
    again = [&] { ++runs; };
    Application->ProcessMessages();
    EXPECT_EQ(runs, 4);
}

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

// The focus at the start and Tab follow TabOrder, not the order the buttons were made in;
// Space, Return and Enter press the focused button.
TEST(Win32Layer, FocusFollowsTabOrderAndKeysPressTheFocusedButton) {
    TForm form(Application);
    form.Width = 300;
    form.Height = 200;
    TButton* buttons[3];
    std::vector<int> pressed;
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new TButton(&form);
        buttons[i]->SetParent(&form);
        buttons[i]->Top = 10 + 30 * i;
        buttons[i]->Width = 80;
        buttons[i]->Height = 25;
        buttons[i]->OnClick = [&pressed, i](TObject*) { pressed.push_back(i); };
    }
    buttons[0]->TabOrder = 2;
    buttons[1]->TabOrder = 0;
    buttons[2]->TabOrder = 1;
    form.Show();
    Application->ProcessMessages();
    EXPECT_EQ(GetFocus(), buttons[1]->Handle());
    for (int next : {2, 0, 1}) {
        PostKey(VK_TAB);
        Application->ProcessMessages();
        EXPECT_EQ(GetFocus(), buttons[next]->Handle()) << "Tab to " << next;
    }
    PostKey(VK_SPACE);
    Application->ProcessMessages();
    PostKey(VK_RETURN);
    Application->ProcessMessages();
    EXPECT_EQ(pressed, (std::vector<int>{1, 1}));
}

// What the form description asks for, at the window: "MS Sans Serif" (no Cyrillic on a
// Western code page) drawn as the dialog font, bold, 13 px at 96 DPI; the geometry at 96 DPI.
TEST(Win32Layer, ControlsAreDrawnWithTheirFontsAndBounds) {
    Panel panel;
    auto* label = new TLabel(panel.form.get());
    label->SetParent(panel.form.get());
    label->Left = 20;
    label->Top = 60;
    label->Font->Height = -13;
    label->Font->Style = fsBold;
    label->Caption = "det = 199956451729,794";

    const LOGFONTW labelFont = testsupport::FontOf(label);
    EXPECT_EQ(std::wstring(labelFont.lfFaceName), L"MS Shell Dlg 2");
    EXPECT_EQ(labelFont.lfHeight, -13);
    EXPECT_EQ(labelFont.lfWeight, FW_BOLD);
    const LOGFONTW buttonFont = testsupport::FontOf(panel.button);
    EXPECT_EQ(buttonFont.lfHeight, -11);  // the form's font
    EXPECT_EQ(buttonFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(testsupport::WindowText(panel.button->Handle()), "ПУСК");

    const RECT button = testsupport::BoundsInParent(panel.button);
    EXPECT_EQ(button.left, 10);
    EXPECT_EQ(button.top, 10);
    EXPECT_EQ(button.right - button.left, 80);
    EXPECT_EQ(button.bottom - button.top, 25);
    // The label is as large as its text.
    HDC dc = GetDC(label->Handle());
    SelectObject(dc, label->FontHandle());
    const std::wstring text = vcl::win32::Widen(label->Caption.get());
    SIZE needed{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
    ReleaseDC(label->Handle(), dc);
    const RECT bounds = testsupport::BoundsInParent(label);
    EXPECT_GE(bounds.right - bounds.left, needed.cx);
    EXPECT_GE(bounds.bottom - bounds.top, needed.cy);
    EXPECT_EQ(label->Width, bounds.right - bounds.left);

    label->Font->Color = clNavy;
    EXPECT_EQ(testsupport::PaintedTextColour(label), RGB(0, 0, 0x80));
    label->Font->Color = clRed;
    EXPECT_EQ(testsupport::PaintedTextColour(label), RGB(0xFF, 0, 0));
}

TEST(Win32Layer, MessageBoxIsModalWithTheTextAnEmptyCaptionAndOneOkButton) {
    Panel panel;
    Application->MainForm = panel.form.get();
    std::string text = "?", caption = "?";
    int buttons = 0;
    bool ownerDisabled = false;
    int ticks = 0;
    panel.timer->OnTimer = [&](TObject*) { ++ticks; };
    panel.timer->Enabled = true;
    Later(300, [&] {
        HWND box = testsupport::MessageBoxWindow();
        ASSERT_NE(box, nullptr);
        ownerDisabled = !IsWindowEnabled(panel.form->Handle());
        caption = testsupport::WindowText(box);
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            const std::wstring name = className;
            if (name == L"Button") ++buttons;
            if (name == L"Static" && !testsupport::WindowText(child).empty())
                text = testsupport::WindowText(child);
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(vcl::ShowMessageDialog("Матрица - не квадратная!", "", MB_OK), IDOK);
    Application->MainForm = nullptr;
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(text, "Матрица - не квадратная!");
    EXPECT_EQ(caption, "");
    EXPECT_EQ(buttons, 1);
    // The box dispatched the timer's ticks while it waited.
    EXPECT_GE(ticks, 3);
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
