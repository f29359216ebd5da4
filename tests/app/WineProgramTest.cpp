// streamdet.exe, the Windows build of the program, under Wine on the X display DISPLAY names
// (an Xvfb with no window manager; scripts/windows-checks.sh starts one): the button is
// clicked with xdotool, the screen is read back with xwd, the label text pixels are navy
// during a run and red after the stop, and closing the window during a run ends the program
// with 0. Run from the Windows build's ctest, which names the program (STREAMDET_PROGRAM), the
// launcher that starts it under Wine (STREAMDET_PROGRAM_LAUNCHER) and where the screenshot of
// the running window goes (STREAMDET_SCREENSHOT_DIR/running-windows.png).
#include <gtest/gtest.h>

#include <QRect>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::xvfb::kNavy;
using testsupport::xvfb::kRed;
using testsupport::xvfb::Screen;

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class WineProgram : public testsupport::xvfb::OnDisplay {
protected:
    WineProgram() { display_ = FromEnvironment("DISPLAY"); }

    void SetUp() override {
        if (program_.empty() || launcher_.empty() || display_.empty())
            GTEST_SKIP() << "run from the Windows build's ctest (STREAMDET_PROGRAM, "
                            "STREAMDET_PROGRAM_LAUNCHER and DISPLAY name what to run where)";
    }

    // Starts the program and waits for its window; its client area is found on the screen.
    std::unique_ptr<ChildProcess> Start() {
        auto program =
            std::make_unique<ChildProcess>(testsupport::Launch{.program = program_,
                                                               .launcher = {launcher_},
                                                               .out = testsupport::Stream::Null(),
                                                               .err = testsupport::Stream::Null()});
        if (!program->Started()) return nullptr;
        const std::string found =
            X("timeout 60 xdotool search --sync --onlyvisible --name '^Form1$'");
        window_ = found.substr(0, found.find('\n'));
        if (window_.empty()) return program;
        const std::string shell = X("xdotool getwindowgeometry --shell " + window_);
        auto value = [&](const std::string& name) {
            const auto at = shell.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
        };
        geometry_ = QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
        // Wine draws the frame and the caption itself: the client area starts where the
        // form's colour, taken in its middle, meets them.
        if (const auto screen = CaptureUntil([](const Screen&) { return true; }, 5s)) {
            auto at = [&](int x, int y) {
                return screen->pixels[static_cast<std::size_t>(geometry_.y() + y) *
                                          static_cast<std::size_t>(screen->width) +
                                      static_cast<std::size_t>(geometry_.x() + x)];
            };
            const int midX = geometry_.width() / 2, midY = geometry_.height() / 2;
            const std::uint32_t form = at(midX, midY);
            int top = midY, left = midX;
            while (top > 0 && at(midX, top - 1) == form) --top;
            while (left > 0 && at(left - 1, midY) == form) --left;
            client_ = {left, top};
        }
        return program;
    }

    // The form's client area on the screen.
    QRect ClientArea() const {
        return {geometry_.x() + client_.first, geometry_.y() + client_.second,
                geometry_.width() - client_.first, geometry_.height() - client_.second};
    }

    // Pixels of colour `rgb` in the form's client area (the caption's icon is navy and red
    // too).
    int CountInClient(const Screen& screen, std::uint32_t rgb) const {
        const QRect area = ClientArea().intersected(QRect(0, 0, screen.width, screen.height));
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += screen.pixels[static_cast<std::size_t>(y) *
                                       static_cast<std::size_t>(screen.width) +
                                   static_cast<std::size_t>(x)] == rgb;
        return n;
    }

    // A readout in `rgb` in the client area, and (with `only`) none in the other colour.
    std::function<bool(const Screen&)> Shows(std::uint32_t rgb, bool only = false) const {
        return [this, rgb, only](const Screen& s) {
            return CountInClient(s, rgb) > 20 &&
                   (!only || CountInClient(s, rgb == kNavy ? kRed : kNavy) == 0);
        };
    }

    // Clicks at (x, y) of the form's client area.
    void Click(int x, int y) {
        X("xdotool mousemove --window " + window_ + " " + std::to_string(client_.first + x) + " " +
          std::to_string(client_.second + y) + " click 1");
    }

    // Waits up to `limit` for the program to end; its exit status, or -1.
    static int WaitForExit(ChildProcess& program, std::chrono::milliseconds limit) {
        return program.Wait(limit).exitCode;
    }

    const std::string program_ = FromEnvironment("STREAMDET_PROGRAM");
    const std::string launcher_ = FromEnvironment("STREAMDET_PROGRAM_LAUNCHER");
    std::string window_;
    QRect geometry_;
    std::pair<int, int> client_{0, 0};
};

constexpr int kButtonX = 168 + 37, kButtonY = 128 + 12;  // Button1's middle
}  // namespace

TEST_F(WineProgram, LabelsAreNavyDuringARunAndRedAfterTheStop) {
    const auto program = Start();
    ASSERT_TRUE(program) << "the program did not start";
    ASSERT_FALSE(window_.empty()) << "the window did not appear";
    // The form's Left, Top, Width and Height are the window's, frame included.
    EXPECT_EQ(geometry_, QRect(193, 111, 870, 640));
    EXPECT_GT(client_.second, 0) << "no caption above the client area";
    Click(kButtonX, kButtonY);
    auto running =
        CaptureUntil([this](const Screen& s) { return Shows(kNavy)(s) || Shows(kRed)(s); }, 20s);
    ASSERT_TRUE(running) << "no readout appeared";
    if (CountInClient(*running, kNavy) == 0) {
        // The run ended before its first readout showed: the next run turns the text navy.
        Click(kButtonX, kButtonY);
        running = CaptureUntil(Shows(kNavy), 30s);
        ASSERT_TRUE(running) << "the labels did not turn navy";
    }
    EXPECT_EQ(CountInClient(*running, kRed), 0);
    const std::string shots = FromEnvironment("STREAMDET_SCREENSHOT_DIR");
    if (!shots.empty()) {
        EXPECT_TRUE(
            testsupport::xvfb::SaveScreenshot(*running, geometry_, shots, "running-windows"));
    }
    // The readout sits at the labels' place: x from 168, y from 264 to 320.
    const QRect ink = testsupport::xvfb::Ink(*running, kNavy, ClientArea())
                          .translated(-geometry_.topLeft())
                          .translated(-client_.first, -client_.second);
    EXPECT_GE(ink.left(), 168);
    EXPECT_LE(ink.left(), 168 + 4);
    EXPECT_GE(ink.top(), 264);
    EXPECT_LE(ink.bottom(), 320);

    Click(kButtonX, kButtonY);
    const auto stopped = CaptureUntil(Shows(kRed, true), 30s);
    ASSERT_TRUE(stopped) << "the labels did not turn red";
    EXPECT_TRUE(program->Running()) << "the program ended";
}

// Closing the window during a run (Alt+F4, as the close button does): the run stops after
// its pass, the window closes and the program ends with 0. Three separate processes.
TEST_F(WineProgram, ClosingDuringARunEndsTheProgramWithZero) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto program = Start();
        ASSERT_TRUE(program) << "the program did not start";
        ASSERT_FALSE(window_.empty()) << "the window did not appear";
        Click(kButtonX, kButtonY);
        ASSERT_TRUE(CaptureUntil(Shows(kNavy), 20s)) << "the run did not start";
        // The key goes to the focused window: focus it first (xdotool key --window can
        // leave the key pressed).
        X("xdotool windowfocus --sync " + window_);
        X("xdotool key alt+F4");
        EXPECT_EQ(WaitForExit(*program, 20s), 0) << "not ended with 0 within 20 s";
    }
}
