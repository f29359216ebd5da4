// The Qt part of the platform layer: handler exceptions, the timer, the message dialog, the
// decimal separator from the user's locale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowDriver.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/qt/QtControl.h"

using testsupport::DispatchFor;
using testsupport::PostClick;

namespace {
struct Panel {
    Panel() {
        form = std::make_unique<TForm>(Application);
        button = new TButton(form.get());
        button->SetParent(form.get());
        button->Left = 10;
        button->Top = 10;
        button->Width = 80;
        button->Height = 25;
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
// ticking (an exception unwinding through Qt would leave it dead).
TEST(QtLayer, HandlerExceptionsAreShownAndDispatchingGoesOn) {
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
    DispatchFor(300);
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

// A handler may dispatch messages itself; what arrives meanwhile is handled inside that call.
TEST(QtLayer, ProcessMessagesRunsNestedHandlers) {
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
}

// The focus at the start and Tab follow TabOrder, not the order the buttons were made in.
TEST(QtLayer, ShowFocusesTheFirstButtonInTabOrder) {
    TForm form(Application);
    TButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new TButton(&form);
        buttons[i]->SetParent(&form);
        buttons[i]->Top = 10 + 30 * i;
        buttons[i]->Width = 80;
        buttons[i]->Height = 25;
    }
    buttons[0]->TabOrder = 2;
    buttons[1]->TabOrder = 0;
    buttons[2]->TabOrder = 1;
    form.Show();
    Application->ProcessMessages();
    EXPECT_EQ(QApplication::focusWidget(), vcl::qt::WidgetOf(*buttons[1]));
    for (int next : {2, 0, 1}) {
        QTest::keyClick(vcl::qt::WidgetOf(form)->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), vcl::qt::WidgetOf(*buttons[next]))
            << "Tab to " << next;
    }
}

// A held key comes as one press, then presses (and, from X, releases) marked auto-repeat,
// then the release: the button is pressed once, not once for each repeat.
TEST(QtLayer, AHeldKeyPressesTheButtonOnce) {
    Panel panel;
    int clicks = 0;
    panel.button->OnClick = [&](TObject*) { ++clicks; };
    Application->ProcessMessages();
    ASSERT_EQ(QApplication::focusWidget(), vcl::qt::WidgetOf(*panel.button));
    QWindow* window = vcl::qt::WidgetOf(*panel.form)->windowHandle();
    struct Key {
        Qt::Key key;
        const char* name;
    };
    for (const Key& k : {Key{Qt::Key_Return, "Return"}, Key{Qt::Key_Enter, "Enter"},
                         Key{Qt::Key_Space, "Space"}}) {
        SCOPED_TRACE(k.name);
        const auto send = [&](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, k.key, Qt::NoModifier, QString(), autoRepeat);
            QCoreApplication::sendEvent(window, &event);
        };
        clicks = 0;
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 20; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        EXPECT_EQ(clicks, 1);
        // Pressed again, it presses again.
        send(QEvent::KeyPress, false);
        send(QEvent::KeyRelease, false);
        EXPECT_EQ(clicks, 2);
    }
}

TEST(QtLayer, MessageDialogIsModalWithTheTextAndOneOkButton) {
    QString text, title;
    int buttons = 0;
    bool modal = false;
    testsupport::Later(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        modal = box->isModal();
        text = box->text();
        title = box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(vcl::ShowMessageDialog("Матрица - не квадратная!", "", MB_OK), IDOK);
    EXPECT_TRUE(modal);
    EXPECT_EQ(text.toStdString(), "Матрица - не квадратная!");
    EXPECT_EQ(title.toStdString(), "");
    EXPECT_EQ(buttons, 1);
}

// Initialize takes the separator from the user's locale settings, read by Qt at start-up, so
// each setting needs a process of its own: this binary again, running only this test.
TEST(Locale, DecimalSeparatorComesFromTheUserSettings) {
    if (std::getenv("STREAMDET_LOCALE_CHILD")) {
        std::printf("separator=[%s] %s\n", vcl::DecimalSeparator.c_str(), FloatToStr(0.5L).c_str());
        return;
    }
    struct Case {
        const char* lang;
        const char* expected;
    };
    for (const Case& c : {Case{"ru_RU.UTF-8", "separator=[,] 0,5"}, Case{"C", "separator=[.] 0.5"},
                          // Pashto: the Arabic decimal separator, two bytes of UTF-8.
                          Case{"ps_AF.UTF-8", "separator=[\u066b] 0\u066b5"}}) {
        const testsupport::Finished f = testsupport::Run(
            {.program = "/proc/" + std::to_string(getpid()) + "/exe",
             .args = {"--gtest_filter=Locale.DecimalSeparatorComesFromTheUserSettings"},
             .env = {{"STREAMDET_LOCALE_CHILD", "1"}, {"LANG", c.lang}},
             .unset = {"LC_ALL", "LC_NUMERIC"},
             .err = testsupport::Stream::Null()});
        EXPECT_EQ(f.exitCode, 0);
        EXPECT_NE(f.out.find(c.expected), std::string::npos) << c.lang << ":\n" << f.out;
    }
}

// SIGTERM, SIGINT and SIGHUP ask the main window to close, through the message loop. A
// program that cannot close (here: its loop never runs again, as behind a handler that does
// not return) must still end on the second one: the first one's handler gives the signal its
// default action back. Each signal in a process of its own: this binary again, running only
// this test.
TEST(QtLayer, ASecondSignalEndsAProgramThatCannotClose) {
    if (std::getenv("STREAMDET_SIGNAL_CHILD")) {
        // The application object is made (the test main): the handlers are in place.
        for (;;) pause();
    }
    using namespace std::chrono_literals;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testsupport::ChildProcess child(
            {.program = "/proc/" + std::to_string(getpid()) + "/exe",
             .args = {"--gtest_filter=QtLayer.ASecondSignalEndsAProgramThatCannotClose"},
             .env = {{"STREAMDET_SIGNAL_CHILD", "1"}}});
        auto catches = [&] { return testsupport::CatchesSignal(child.Pid(), signal); };
        ASSERT_TRUE(testsupport::WaitUntil(catches, 20s))
            << "the child never came to handle the signal";

        ASSERT_TRUE(child.Signal(signal));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !catches(); }, 10s))
            << "the first signal's handler kept the signal: a second one cannot end the program";
        ASSERT_TRUE(child.Running()) << "the first signal ended a program that handles it";

        ASSERT_TRUE(child.Signal(signal));
        const testsupport::Finished f = child.Wait(20s);
        EXPECT_FALSE(f.timedOut) << "the second signal did not end the program";
        EXPECT_EQ(f.signal, signal);
    }
}
