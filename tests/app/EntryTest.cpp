// The whole program in this process (the entry with its own loop), and the real binary
// without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "app/Entry.h"
#include "stream/Run.h"
#include "tests/support/Bits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSettings.h"
#include "tests/support/LoweredPrecision.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ThisProgram.h"
#include "tests/support/WindowDriver.h"
#include "ui/Unit1.h"
#include "vcl/core/Precision.h"
#include "vcl/core/Random.h"

using testsupport::Later;
using testsupport::PostClick;

TEST(Entry, ClosingTheWindowEndsTheProgram) {
    bool shown = false;
    Later(0, [&] {
        shown = Form1 && testsupport::ShownVisible(Form1) && Application->MainForm == Form1;
        Form1->Close();
    });
    EXPECT_EQ(StreamdetMain(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

// Closing during a run asks for the stop: the run ends after its pass, its end steps run, and
// only then does the window close and the program end, with 0.
TEST(Entry, ClosingTheWindowDuringARunStopsTheRunThenEndsTheProgram) {
    struct Seen {
        std::int32_t idle = -1;
        bool running = false;
        bool visible = false;
        AnsiString caption;
        bool storageHeld = true;
    } afterCloseRequest, atClose;
    int closes = 0;
    Later(0, [&] {
        TCloseEvent ask = Form1->OnClose;
        Form1->OnClose = [&, ask](TObject* sender, TCloseAction& action) {
            ask(sender, action);
            if (action == caNone) return;
            ++closes;
            atClose = {Form1->Idle, Form1->Running(), testsupport::ShownVisible(Form1),
                       Form1->Button1->Caption, Form1->X.Row != nullptr};
        };
        PostClick(Form1->Button1);
        testsupport::AtDispatch(60, [&] {
            EXPECT_TRUE(Form1->Running());
            Form1->Close();
            afterCloseRequest = {Form1->Idle, Form1->Running(), testsupport::ShownVisible(Form1),
                                 Form1->Button1->Caption, Form1->X.Row != nullptr};
        });
    });
    EXPECT_EQ(StreamdetMain(), 0);

    EXPECT_EQ(afterCloseRequest.idle, 1);
    EXPECT_TRUE(afterCloseRequest.running);
    EXPECT_TRUE(afterCloseRequest.visible);
    EXPECT_EQ(afterCloseRequest.caption, "СТОП");
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(atClose.running);
    EXPECT_EQ(atClose.caption, "ПУСК");
    EXPECT_FALSE(atClose.storageHeld);
    EXPECT_EQ(Form1, nullptr);
}

namespace {
// Out of memory while the window is being created: the first allocation of a TForm1 by this
// program's own code (the entry's CreateForm) fails, as new does when memory runs out.
// AddressSanitizer keeps its own operator new, so the sanitizer build goes without this one.
std::atomic<std::size_t> failingSize{0};

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
    if (size == failingSize.load() && testsupport::FromThisProgram(__builtin_return_address(0))) {
        failingSize.store(0);
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

// A failure while the window is being created is shown once (what is not an Exception, as an
// Exception without a message), and the program still ends with 0.
TEST(Entry, AFailureWhileTheWindowIsCreatedIsShownOnceAndTheResultIs0) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs its own operator new (the Release build runs it)";
#endif
    testsupport::MessageRecorder messages;
    failingSize.store(sizeof(TForm1));
    const int result = StreamdetMain();
    const bool failed = failingSize.load() == 0;
    failingSize.store(0);

    ASSERT_TRUE(failed) << "the window was not allocated";
    EXPECT_EQ(result, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "");
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

// Whatever started the process may have left the x87 unit at double precision (and rounding
// toward zero): the program sets extended precision and rounding to nearest back before any
// arithmetic, so a run's results stay bit for bit
// those of the 80-bit stream.
TEST(Entry, StartsAtExtendedPrecisionWhateverItInherits) {
    // Pass 60 computes from rows 10..59 of the stream; the expected value at 64 bits first.
    const stream::StepResult expected = stream::ComputeStepAt(11);
    const long double expectedDet = expected.det;
    const long double expectedX2 = expected.x2_00;
    vcl::srand(1);

    const std::uint16_t saved = testsupport::LowerPrecision();
    ASSERT_FALSE(vcl::ExtendedPrecision());

    testsupport::MessageRecorder messages;
    bool extendedAtStart = false;
    long double det = 0, x2First = 0;
    Later(0, [&] {
        extendedAtStart = vcl::ExtendedPrecision();
        PostClick(Form1->Button1);
        testsupport::AtDispatch(60, [&] {
            det = Form1->DetX2;
            x2First = Form1->X2.Row[0][0];
            Form1->Close();
        });
    });
    const int result = StreamdetMain();
    vcl::float80::SetControlWord(saved);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(extendedAtStart);
    EXPECT_SAME_BITS(det, expectedDet);
    EXPECT_SAME_BITS(x2First, expectedX2);
}

TEST(Entry, WithoutADisplayTheProgramSaysSoAndExitsWith1) {
    const testsupport::Finished f =
        testsupport::Run({.program = STREAMDET_BINARY,
                          .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                          .err = testsupport::Stream::Merged()});
    ASSERT_EQ(f.signal, 0);
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(f.out,
              "streamdet: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
              "streamdet-cli runs the stream without a window\n");
}

namespace {
// Waits (20 s at most, a guard against a hang) until process `pid` handles `signal`: then its
// window is being made and its loop is near.
bool ComesToCatch(pid_t pid, int signal) {
    return testsupport::WaitUntil([&] { return testsupport::CatchesSignal(pid, signal); },
                                  std::chrono::seconds(20));
}

// An X display number with no server: no socket and no lock file for it.
std::string DisplayWithoutAServer() {
    for (int n = 99;; ++n) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
            return ":" + number;
    }
}

// The real program with `env` for its window system settings, the others removed.
testsupport::Launch Window(std::map<std::string, std::string> env) {
    testsupport::Launch launch;
    launch.program = STREAMDET_BINARY;
    launch.env = std::move(env);
    launch.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    launch.unset = testsupport::DesktopSettings();
    return launch;
}
}  // namespace

// Every way a named window system can fail to start ends the same way as no display at all:
// one line that names the settings, exit 1, none of Qt's lines and no abort.
TEST(Entry, AWindowSystemThatCannotStartGetsOneLineAndExit1) {
    const std::string noServer = DisplayWithoutAServer();
    struct Case {
        std::map<std::string, std::string> env;
        std::string settings;  // as the line names them
    };
    const Case cases[] = {
        {{{"DISPLAY", noServer}}, "DISPLAY='" + noServer + "'"},
        {{{"DISPLAY", "bogus::"}}, "DISPLAY='bogus::'"},
        {{{"WAYLAND_DISPLAY", "bogus"}}, "WAYLAND_DISPLAY='bogus'"},
        {{{"WAYLAND_DISPLAY", "bogus"}, {"QT_QPA_PLATFORM", "wayland"}},
         "WAYLAND_DISPLAY='bogus', QT_QPA_PLATFORM='wayland'"},
        {{{"QT_QPA_PLATFORM", "bogus"}}, "QT_QPA_PLATFORM='bogus'"},
        {{{"QT_QPA_PLATFORM", "xcb"}}, "QT_QPA_PLATFORM='xcb'"},
        {{{"DISPLAY", noServer}, {"QT_QPA_PLATFORM", "bogus;xcb"}},
         "DISPLAY='" + noServer + "', QT_QPA_PLATFORM='bogus;xcb'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const testsupport::Finished f = testsupport::Run(Window(c.env));
        EXPECT_EQ(f.signal, 0);
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(f.err, "streamdet: the window system cannot be started (" + c.settings +
                             "); streamdet-cli runs the stream without a window\n");
        EXPECT_EQ(f.out, "");
    }
}

// Started with standard error (or input, or output) closed, the program holds /dev/null on
// it before anything else takes the number (on X, the display connection would, and Qt's
// warnings would go into it); the window comes up and closes on SIGTERM with 0.
TEST(Entry, WithStandardDescriptorsClosedTheWindowComesUpAndClosesCleanly) {
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{{2}, {0}, {1}, {0, 1, 2}}) {
        std::string name;
        for (int fd : closed) name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        testsupport::Launch launch = Window({{"QT_QPA_PLATFORM", "offscreen"}});
        for (int fd : closed)
            (fd == 0   ? launch.in
             : fd == 1 ? launch.out
                       : launch.err) = testsupport::Stream::Closed();
        testsupport::ChildProcess child(launch);
        ASSERT_TRUE(ComesToCatch(child.Pid(), SIGTERM)) << "the program never came to its loop";
        for (int fd : closed)
            EXPECT_EQ(testsupport::DescriptorTarget(child.Pid(), fd), "/dev/null") << fd;
        ASSERT_TRUE(child.Signal(SIGTERM));
        const testsupport::Finished f = child.Wait(std::chrono::seconds(60));
        EXPECT_EQ(f.signal, 0);
        EXPECT_EQ(f.exitCode, 0);
    }
}

// The real binary on the offscreen platform, closed from outside: SIGTERM, SIGINT and SIGHUP
// close the window as its close button does, and the program exits with 0.
TEST(Entry, ASignalClosesTheWindowAndTheProgramExitsWith0) {
    using namespace std::chrono_literals;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testsupport::ChildProcess program(
            {.program = STREAMDET_BINARY,
             .env = {{"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
             .unset = testsupport::DesktopSettings(),
             .out = testsupport::Stream::Inherit(),
             .err = testsupport::Stream::Inherit()});
        ASSERT_TRUE(program.Started());

        // Wait until the program handles the signal (its caught-signal mask says so), so that
        // it is not the default action that ends it.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return testsupport::CatchesSignal(program.Pid(), signal); }, 20s))
            << "the program never came to handle the signal";
        ASSERT_TRUE(program.Signal(signal));
        const testsupport::Finished f = program.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the program did not end";
        ASSERT_EQ(f.signal, 0) << "ended by signal " << f.signal;
        EXPECT_EQ(f.exitCode, 0);
    }
}
