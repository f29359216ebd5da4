// The real program on a real X server (Xvfb): the button is clicked with xdotool, the screen is
// read back with xwd, and the label text pixels are navy during a run and red after the stop.
// Screenshots of the running window are kept as build/screenshots/running.png (1x) and
// running-2x.png (QT_SCALE_FACTOR=2); docs/window.png is the first.
#include <gtest/gtest.h>

#include <QImage>
#include <QMargins>
#include <QRect>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopSettings.h"
#include "tests/support/Xvfb.h"

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Stream;
using testsupport::xvfb::Ink;
using testsupport::xvfb::kNavy;
using testsupport::xvfb::kRed;
using testsupport::xvfb::Screen;

// What the program started on the tests' Xvfb is not to take from the environment of whoever
// runs the tests (a desktop's display, scaling, theme), and `more`.
std::vector<std::string> Unset(const std::vector<std::string>& more = {}) {
    std::vector<std::string> names = testsupport::DesktopSettings();
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

bool SaveScreenshot(const Screen& screen, const QRect& area, const std::string& name) {
    return testsupport::xvfb::SaveScreenshot(screen, area, STREAMDET_SCREENSHOT_DIR, name);
}

class OnXvfb : public testsupport::xvfb::OnDisplay {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<testsupport::xvfb::Server>(screenSize_);
        display_ = xvfb_->Display();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start (scripts/bootstrap.sh installs it)";
    }

    // Starts the program at the given scale and waits for its window.
    std::unique_ptr<ChildProcess> StartProgram(const std::string& scale) {
        auto program = std::make_unique<ChildProcess>(
            testsupport::Launch{.program = STREAMDET_BINARY,
                                .env = {{"DISPLAY", display_},
                                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                        {"LANG", "ru_RU.UTF-8"},
                                        {"QT_SCALE_FACTOR", scale}},
                                .unset = Unset({"LC_ALL"}),
                                .out = Stream::Inherit(),
                                .err = Stream::Inherit()});
        if (!program->Started()) return nullptr;
        window_ = FindWindow(*program);
        return program;
    }

    // Waits until the program's window is mapped, and gives its id; empty when it did not
    // appear within 60 s (a guard against a hang), with why in `windowMissing_`.
    std::string FindWindow(ChildProcess& program) {
        const std::string found =
            X("timeout 60 xdotool search --sync --onlyvisible --name '^Form1$'");
        if (found.empty())
            windowMissing_ = program.Running() ? "the window did not appear within 60 s"
                                               : "the program ended before its window appeared";
        return found.substr(0, found.find('\n'));
    }

    // The window's place on the screen, in screen pixels.
    QRect WindowGeometry() {
        const std::string shell = X("xdotool getwindowgeometry --shell " + window_);
        auto value = [&](const std::string& name) {
            const auto at = shell.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
        };
        return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
    }

    // Clicks at (x, y) of the window, in screen pixels.
    void Click(int x, int y) {
        X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
    }

    std::string screenSize_ = "1280x1024x24";
    std::unique_ptr<testsupport::xvfb::Server> xvfb_;
    std::string window_;
    std::string windowMissing_;
};

// Room for the window at twice the size.
class OnLargeXvfb : public OnXvfb {
protected:
    OnLargeXvfb() { screenSize_ = "2560x1600x24"; }
};

// A window manager on the display (Debian's openbox), which frames the program's window.
class UnderAWindowManager : public OnXvfb {
protected:
    void SetUp() override {
        OnXvfb::SetUp();
        if (HasFatalFailure()) return;
        home_ = testsupport::Shell("mktemp -d").out;
        home_.erase(home_.find_last_not_of('\n') + 1);
        manager_ = std::make_unique<ChildProcess>(
            testsupport::Launch{.program = "openbox",
                                .args = {"--sm-disable"},
                                .env = {{"DISPLAY", display_},
                                        {"HOME", home_},
                                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                                .out = Stream::Null(),
                                .err = Stream::Null()});
        ASSERT_TRUE(manager_->Started())
            << "openbox is not installed (scripts/bootstrap.sh installs it)";
        // It has taken the screen once it names itself on the root window.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            },
            20s))
            << "openbox did not take the screen";
    }
    void TearDown() override {
        manager_.reset();
        if (!home_.empty()) testsupport::Shell("rm -rf '" + home_ + "'");
    }

    struct Frame {
        QRect client;      // on the screen
        QMargins extents;  // the frame's, as the window manager gives them
        QRect Outer() const { return client.marginsAdded(extents); }
    };
    // The window's client area (xwininfo) and its frame's extents (_NET_FRAME_EXTENTS: left,
    // right, top, bottom).
    Frame Measure() {
        const std::string info = X("xwininfo -id " + window_);
        auto field = [&](const std::string& name) {
            const auto at = info.find(name + ":");
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 1);
        };
        Frame frame;
        frame.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                             field("Width"), field("Height"));
        int left = 0, right = 0, top = 0, bottom = 0;
        const std::string extents = X("xprop -id " + window_ + " _NET_FRAME_EXTENTS");
        if (const auto at = extents.find(" = "); at != std::string::npos)
            std::sscanf(extents.c_str() + at, " = %d, %d, %d, %d", &left, &right, &top, &bottom);
        frame.extents = QMargins(left, top, right, bottom);
        return frame;
    }

    std::unique_ptr<ChildProcess> manager_;
    std::string home_;
};

}  // namespace

TEST_F(OnXvfb, LabelsAreNavyDuringARunAndRedAfterTheStop) {
    const auto program = StartProgram("1");
    ASSERT_TRUE(program) << "the program did not start";
    ASSERT_FALSE(window_.empty()) << windowMissing_;
    const QRect window = WindowGeometry();
    EXPECT_EQ(window.size(), QSize(870, 640));
    // Button1 sits at 168,128 and is 75 x 25.
    Click(205, 140);
    auto running = CaptureUntil(
        [](const Screen& s) { return s.Count(kNavy) > 20 || s.Count(kRed) > 20; }, 20s);
    ASSERT_TRUE(running) << "no readout appeared";
    if (running->Count(kNavy) == 0) {
        // The run ended before its first readout showed: the next run turns the shown text navy.
        Click(205, 140);
        running = CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20; }, 30s);
        ASSERT_TRUE(running) << "the labels did not turn navy";
    }
    EXPECT_EQ(running->Count(kRed), 0);
    EXPECT_TRUE(SaveScreenshot(*running, window, "running"));

    Click(205, 140);
    const auto stopped = CaptureUntil(
        [](const Screen& s) { return s.Count(kRed) > 20 && s.Count(kNavy) == 0; }, 30s);
    ASSERT_TRUE(stopped) << "the labels did not turn red";
    // The window is still there: the program has not ended.
    EXPECT_TRUE(program->Running());
}

// At QT_SCALE_FACTOR=2 every length doubles: the window, the button's place, and the readout,
// whose text starts at the labels' left edge (336 = 2 x 168) and spans both label rows
// (264 and 304, 16 high, doubled).
TEST_F(OnLargeXvfb, TwiceTheScaleDoublesTheWindowAndItsText) {
    const auto program = StartProgram("2");
    ASSERT_TRUE(program) << "the program did not start";
    ASSERT_FALSE(window_.empty()) << windowMissing_;
    const QRect window = WindowGeometry();
    EXPECT_EQ(window.size(), QSize(2 * 870, 2 * 640));
    Click(2 * 205, 2 * 140);
    const auto running = CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 80; }, 20s);
    ASSERT_TRUE(running) << "no navy readout appeared";
    const QRect ink = Ink(*running, kNavy).translated(-window.topLeft());
    EXPECT_GE(ink.left(), 2 * 168);
    EXPECT_LE(ink.left(), 2 * 168 + 4);
    EXPECT_GE(ink.top(), 2 * 264);
    EXPECT_LE(ink.bottom(), 2 * (304 + 16));
    // "det = " over "X2[0][0] = ": more than 2 x 60 pixels wide, two lines of 13-pixel text.
    EXPECT_GT(ink.width(), 2 * 60);
    EXPECT_GT(ink.height(), 2 * (304 - 264));
    EXPECT_TRUE(SaveScreenshot(*running, window, "running-2x"));
    Click(2 * 205, 2 * 140);
}

// Under a window manager the form's Left 193, Top 111, Width 870 and Height 640 are the
// window's outer rectangle, its frame included, as on Windows: the client area is what the
// frame leaves, and the controls sit in it where the description puts them (the button at
// 168,128 starts a run; the readout's text begins at the labels' left edge, 168).
TEST_F(UnderAWindowManager, TheFormsBoundsAreTheFramedWindowsOuterRectangle) {
    const auto program = StartProgram("1");
    ASSERT_TRUE(program) << "the program did not start";
    ASSERT_FALSE(window_.empty()) << windowMissing_;
    // The window manager frames the window as it maps it; the client area follows its extents.
    Frame frame;
    const bool placed = testsupport::WaitUntil(
        [&] {
            frame = Measure();
            return !frame.extents.isNull() && frame.Outer() == QRect(193, 111, 870, 640);
        },
        20s);
    EXPECT_TRUE(placed) << "client " << frame.client.x() << "," << frame.client.y() << " "
                        << frame.client.width() << "x" << frame.client.height() << ", extents "
                        << frame.extents.left() << "," << frame.extents.right() << ","
                        << frame.extents.top() << "," << frame.extents.bottom();
    EXPECT_GT(frame.extents.top(), 0) << "no title bar";
    EXPECT_EQ(frame.client.size(), QSize(870 - frame.extents.left() - frame.extents.right(),
                                         640 - frame.extents.top() - frame.extents.bottom()));

    Click(205, 140);
    const auto running = CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20; }, 20s);
    ASSERT_TRUE(running) << "the button at 168,128 of the client area did not start a run";
    const QRect ink = Ink(*running, kNavy).translated(-frame.client.topLeft());
    EXPECT_GE(ink.left(), 168);
    EXPECT_LE(ink.left(), 168 + 4);
    EXPECT_GE(ink.top(), 264);
    EXPECT_LE(ink.bottom(), 304 + 16);
    EXPECT_TRUE(SaveScreenshot(*running, frame.Outer(), "running-framed"));
    Click(205, 140);
}

// Closing from outside during a run, twenty times, each a separate process: SIGTERM (what a
// session manager or `kill` sends), SIGINT (Ctrl+C in the terminal that started it) or SIGHUP
// (that terminal closed) closes the window as its close button does, the run stops after its
// pass, and the program exits with 0. 30 s is only a guard against a hang; the time it takes is
// measured by bench/window_exit.
TEST_F(OnXvfb, SignalDuringARunClosesTheProgramWithZeroTwentyTimes) {
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ChildProcess program(
            {.program = STREAMDET_BINARY,
             .env = {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
             .unset = Unset(),
             .out = Stream::Inherit(),
             .err = Stream::Inherit()});
        ASSERT_TRUE(program.Started());
        const std::string id = FindWindow(program);
        ASSERT_FALSE(id.empty()) << windowMissing_;
        X("xdotool mousemove --window " + id + " 205 140 click 1");
        // Navy labels: the run is under way and has shown a readout (a whole run lasts
        // seconds, so it is still going).
        ASSERT_TRUE(CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20; }, 30s))
            << "the run did not start";

        const int signal = i % 3 == 0 ? SIGINT : i % 3 == 1 ? SIGHUP : SIGTERM;
        ASSERT_TRUE(program.Signal(signal));
        const testsupport::Finished f = program.Wait(30s);
        ASSERT_FALSE(f.timedOut) << "still running 30 s after signal " << signal;
        ASSERT_EQ(f.signal, 0) << "ended by signal " << f.signal;
        EXPECT_EQ(f.exitCode, 0);
    }
}

// Started with standard error closed (`streamdet 2>&-`), or all three closed: the X connection
// must not take descriptor 2, or Qt's first warning goes into the X protocol stream and the
// program waits forever, deaf to SIGTERM. The window comes up and SIGTERM closes it with 0.
TEST_F(OnXvfb, WithStandardErrorClosedTheWindowComesUpAndSigtermClosesIt) {
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{{2}, {0, 1, 2}}) {
        SCOPED_TRACE(closed.size() == 1 ? "standard error closed" : "all three closed");
        testsupport::Launch launch{
            .program = STREAMDET_BINARY,
            .env = {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
            .unset = Unset()};
        for (int fd : closed)
            (fd == 0   ? launch.in
             : fd == 1 ? launch.out
                       : launch.err) = testsupport::Stream::Closed();
        testsupport::ChildProcess program(launch);
        EXPECT_FALSE(FindWindow(program).empty()) << windowMissing_;
        ASSERT_TRUE(program.Signal(SIGTERM));
        const testsupport::Finished f = program.Wait(30s);
        EXPECT_FALSE(f.timedOut) << "still running 30 s after SIGTERM";
        EXPECT_EQ(f.signal, 0);
        EXPECT_EQ(f.exitCode, 0);
    }
}
