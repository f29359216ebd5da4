// The form layer over the window system of the build (Qt, Win32 under Wine): handler
// exceptions, the message loop's rules, focus and keys, the fonts, bounds and colours the
// controls are shown with, the modal message box.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowDriver.h"
#include "vcl/core/Application.h"
#include "vcl/forms/Forms.h"

using testsupport::DispatchFor;
using testsupport::FocusedControl;
using testsupport::Key;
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
// ticking (an exception unwinding through the window system would leave it dead) and the next
// click is handled.
TEST(Layer, HandlerExceptionsAreShownAndDispatchingGoesOn) {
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
    const auto clicksShown = [&] {
        std::size_t n = 0;
        for (const auto& m : messages.shown) n += m.text.rfind("tick ", 0) != 0;
        return n;
    };
    ASSERT_TRUE(testsupport::DispatchUntil([&] { return ticks >= 3 && clicksShown() == 3; }, 30000))
        << ticks << " ticks, " << clicksShown() << " clicks shown";
    panel.timer->Enabled = false;

    ASSERT_GE(ticks, 3);
    ASSERT_EQ(messages.shown.size(), static_cast<std::size_t>(3 + ticks));
    std::vector<std::string> clicks;
    for (const auto& m : messages.shown)
        if (m.text.rfind("tick ", 0) != 0) clicks.push_back(m.text);
    EXPECT_EQ(clicks, (std::vector<std::string>{"сбой в обработчике", "standard failure", ""}));
    EXPECT_EQ(messages.shown.back().text, "tick " + std::to_string(ticks));

    // Disabled, it stops ticking.
    const int stoppedAt = ticks;
    DispatchFor(100);
    EXPECT_EQ(ticks, stoppedAt);
}

// A handler may dispatch messages itself; what waits is handled inside that call, and what
// the handlers post meanwhile waits for the next call.
TEST(Layer, ProcessMessagesHandlesWhatWaitsAndLeavesWhatComesMeanwhile) {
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

// The focus at the start and Tab follow TabOrder, not the order the buttons were made in;
// Space, Return and Enter press the focused button.
TEST(Layer, FocusFollowsTabOrderAndKeysPressTheFocusedButton) {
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
    EXPECT_EQ(FocusedControl(&form), buttons[1]);
    for (int next : {2, 0, 1}) {
        PostKey(Key::Tab);
        Application->ProcessMessages();
        EXPECT_EQ(FocusedControl(&form), buttons[next]) << "Tab to " << next;
    }
    for (Key key : {Key::Space, Key::Return, Key::Enter}) {
        PostKey(key);
        Application->ProcessMessages();
    }
    EXPECT_EQ(pressed, (std::vector<int>{1, 1, 1}));
}

// A held key comes as one press, then the keyboard's repeats, then the release: the button
// is pressed once, not once for each repeat.
TEST(Layer, AHeldKeyPressesTheButtonOnce) {
    Panel panel;
    int clicks = 0;
    panel.button->OnClick = [&](TObject*) { ++clicks; };
    Application->ProcessMessages();
    ASSERT_EQ(FocusedControl(panel.form.get()), panel.button);
    struct Case {
        Key key;
        const char* name;
    };
    for (const Case& k :
         {Case{Key::Return, "Return"}, Case{Key::Enter, "Enter"}, Case{Key::Space, "Space"}}) {
        SCOPED_TRACE(k.name);
        clicks = 0;
        PostKey(k.key, 20);
        Application->ProcessMessages();
        EXPECT_EQ(clicks, 1);
        // Pressed again, it presses again.
        PostKey(k.key);
        Application->ProcessMessages();
        EXPECT_EQ(clicks, 2);
    }
}

// What the controls ask for, at the window: the form's font for a control that has none of
// its own, a label's bold 13 px, the bounds at 96 DPI, a label as large as its text, its
// colour as painted.
TEST(Layer, ControlsAreShownWithTheirFontsBoundsAndColours) {
    Panel panel;
    auto* label = new TLabel(panel.form.get());
    label->SetParent(panel.form.get());
    label->Left = 20;
    label->Top = 60;
    label->Font->Height = -13;
    label->Font->Style = fsBold;
    label->Caption = "det = 199956451729,794";

    const testsupport::ShownFont labelFont = testsupport::FontShown(label);
    EXPECT_EQ(labelFont.face, testsupport::kFaceShownForMsSansSerif);
    EXPECT_EQ(labelFont.pixelHeight, 13);
    EXPECT_TRUE(labelFont.bold);
    const testsupport::ShownFont buttonFont = testsupport::FontShown(panel.button);
    EXPECT_EQ(buttonFont.pixelHeight, 11);  // the form's font
    EXPECT_FALSE(buttonFont.bold);
    EXPECT_EQ(testsupport::ShownText(panel.button), "ПУСК");
    EXPECT_EQ(testsupport::ShownBounds(panel.button), (testsupport::Bounds{10, 10, 80, 25}));

    // The label is as large as its text.
    const testsupport::Extent needed = testsupport::TextExtent(label);
    const testsupport::Bounds bounds = testsupport::ShownBounds(label);
    EXPECT_EQ(bounds.left, 20);
    EXPECT_EQ(bounds.top, 60);
    EXPECT_GE(bounds.width, needed.width);
    EXPECT_GE(bounds.height, needed.height);
    EXPECT_EQ(label->Width, bounds.width);

    // A new font for the form reaches the button that follows it, not the label with its own.
    panel.form->Font->Height = -15;
    EXPECT_EQ(testsupport::FontShown(panel.button).pixelHeight, 15);
    EXPECT_EQ(testsupport::FontShown(label).pixelHeight, 13);

    label->Font->Color = clNavy;
    EXPECT_EQ(testsupport::TextColourShown(label), 0x800000u);
    label->Font->Color = clRed;
    EXPECT_EQ(testsupport::TextColourShown(label), 0x0000FFu);
}

// The message box of the window program: modal to the main form, the text, an empty caption,
// one OK button; the timers tick while it waits.
TEST(Layer, MessageBoxIsModalWithTheTextAnEmptyCaptionAndOneOkButton) {
    Panel panel;
    Application->MainForm = panel.form.get();
    testsupport::MessageBoxShown box;
    int ticks = 0;
    panel.timer->OnTimer = [&](TObject*) { ++ticks; };
    panel.timer->Enabled = true;
    // OK once the box has seen three ticks.
    testsupport::LaterWhen([&] { return testsupport::OpenMessageBox().open && ticks >= 3; }, 30000,
                           [&] {
                               box = testsupport::OpenMessageBox();
                               testsupport::PressMessageBoxOk();
                           });
    EXPECT_EQ(vcl::ShowMessageDialog("Матрица - не квадратная!", "", MB_OK), IDOK);
    Application->MainForm = nullptr;
    panel.timer->Enabled = false;
    ASSERT_TRUE(box.open);
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(box.text, "Матрица - не квадратная!");
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.buttons, 1);
    EXPECT_GE(ticks, 3);
}
