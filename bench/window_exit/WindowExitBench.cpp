// How long the real window takes from a stop signal to its exit, during a run against an idle
// window, side by side on one Xvfb: each repetition starts the program twice, once signalled
// while its window waits for a click and once during a run (the labels navy), alternating which
// goes first; SIGINT, SIGHUP and SIGTERM in turn. During a run the signal stops the run after its
// pass, so the difference is the rest of that pass and the run's end.
//   window_exit_bench [repetitions]   (default 10)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Stream;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "window_exit_bench: %s\n", why.c_str());
    std::exit(1);
}

class Display {
public:
    Display() : name_(xvfb_.Display()) {
        if (name_.empty()) Fail("Xvfb did not start");
    }
    const std::string& Name() const { return name_; }
    std::string X(const std::string& command) const {
        return testsupport::Shell("DISPLAY=" + name_ + " " + command + " 2>/dev/null").out;
    }
    // Until the screen shows at least `pixels` of colour `rgb`, or `limit` passes.
    bool WaitForInk(std::uint32_t rgb, int pixels, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto screen = testsupport::xvfb::ReadXwd(X("xwd -root -silent"));
            if (screen && screen->Count(rgb) > pixels) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    testsupport::xvfb::Server xvfb_;
    std::string name_;
};

// Seconds from `signal` to the program's exit, its window idle or (duringRun) running.
double SignalToExit(const Display& display, int signal, bool duringRun) {
    ChildProcess program(
        {.program = STREAMDET_BINARY,
         .env = {{"DISPLAY", display.Name()}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
         .unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"},
         .out = Stream::Null(),
         .err = Stream::Null()});
    if (!program.Started()) Fail("the program did not start");
    const std::string found =
        display.X("timeout 20 xdotool search --sync --onlyvisible --name '^Form1$'");
    if (found.empty()) Fail("the window did not appear");
    if (duringRun) {
        display.X("xdotool mousemove --window " + found.substr(0, found.find('\n')) +
                  " 205 140 click 1");
        if (!display.WaitForInk(testsupport::xvfb::kNavy, 20, 10s)) Fail("the run did not start");
    }
    const auto start = std::chrono::steady_clock::now();
    if (!program.Signal(signal)) Fail("the program could not be signalled");
    const testsupport::Finished f = program.Wait(10s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (f.timedOut || f.exitCode != 0) Fail("the program did not end with 0 after the signal");
    return seconds;
}
}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const Display display;
    std::vector<double> idle;
    std::vector<double> running;
    const int stopSignals[] = {SIGINT, SIGHUP, SIGTERM};
    for (int r = 0; r < repetitions; ++r) {
        const int signal = stopSignals[r % 3];
        if (r % 2 == 0) idle.push_back(SignalToExit(display, signal, false));
        running.push_back(SignalToExit(display, signal, true));
        if (r % 2 == 1) idle.push_back(SignalToExit(display, signal, false));
        std::printf("run %d (%s): idle %.3f s, during a run %.3f s\n", r + 1, strsignal(signal),
                    idle.back(), running.back());
    }
    const double i = Median(idle);
    const double d = Median(running);
    std::printf("median of %d: idle %.3f s, during a run %.3f s, during/idle %.2f\n", repetitions,
                i, d, d / i);
    return 0;
}
