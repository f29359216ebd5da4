// What only the Qt window system shows (the rest is the shared layer suite, LayerTest.cpp):
// the decimal separator from the locale of the process's environment, which Qt reads once at
// start-up, and the close on Unix signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"
#include "vcl/core/FloatToStr.h"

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
