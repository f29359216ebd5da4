// What only the Qt window system shows (the rest is the shared layer suite, LayerTest.cpp):
// the message dialog's empty title in the X11 window properties, the decimal separator from
// the locale of the process's environment, which Qt reads once at start-up, and the close on
// Unix signals.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSettings.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/Xvfb.h"
#include "vcl/core/Application.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/qt/QtControl.h"

// On X11 the dialog's empty caption is its title: Qt would name an untitled window after the
// application in _NET_WM_NAME, which a window manager shows first. The main form keeps its
// caption there. Read with xprop on Xvfb, from this binary again on the xcb platform.
TEST(QtLayer, MessageDialogTitleIsEmptyOnX11) {
    const auto properties = [](WId window) {
        return testsupport::Run({.program = "xprop",
                                 .args = {"-id", std::to_string(window), "WM_NAME", "_NET_WM_NAME"},
                                 .err = testsupport::Stream::Null()})
            .out;
    };
    if (std::getenv("STREAMDET_X11_CHILD")) {
        TForm form(Application);
        form.Caption = "Form1";
        form.Show();
        std::string dialog;
        testsupport::Later(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            dialog = properties(box->winId());
            box->button(QMessageBox::Ok)->click();
        });
        vcl::ShowMessageDialog("Матрица - не квадратная!", "", MB_OK);
        std::printf("dialog:\n%sform:\n%s", dialog.c_str(),
                    properties(vcl::qt::WidgetOf(form)->winId()).c_str());
        return;
    }
    const testsupport::xvfb::Server xvfb;
    ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start (scripts/bootstrap.sh installs it)";
    const testsupport::Finished f =
        testsupport::Run({.program = "/proc/" + std::to_string(getpid()) + "/exe",
                          .args = {"--gtest_filter=QtLayer.MessageDialogTitleIsEmptyOnX11"},
                          .env = {{"STREAMDET_X11_CHILD", "1"},
                                  {"QT_QPA_PLATFORM", "xcb"},
                                  {"DISPLAY", xvfb.Display()},
                                  // No session bus: Qt on X11 would look for one (a desktop's
                                  // accessibility bus), and libdbus keeps what it allocates.
                                  {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                          .unset = testsupport::DesktopSettings()});
    ASSERT_EQ(f.exitCode, 0) << "signal " << f.signal << (f.timedOut ? ", timed out" : "") << "\n"
                             << f.out << f.err;
    const auto at = f.out.find("dialog:\n");
    ASSERT_NE(at, std::string::npos) << f.out;
    const std::string out = f.out.substr(at);
    EXPECT_NE(out.find("dialog:\nWM_NAME(STRING) = \n_NET_WM_NAME:  not found.\nform:\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("form:\nWM_NAME(STRING) = \"Form1\"\n_NET_WM_NAME(UTF8_STRING) = \"Form1\"\n"),
        std::string::npos)
        << out;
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
