// The window's pass loop against the runner's, per compute step. Both stream the same 10000
// rows (the generator reseeded before each run); the window runs its real handler on the
// offscreen platform, dispatching messages and ticking its timer after every row. Runs
// alternate so that both see the same load on a shared machine.
//   window_vs_runner_bench [repetitions]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/Run.h"
#include "stream/StreamPass.h"
#include "ui/Unit1.h"
#include "vcl/core/Application.h"
#include "vcl/core/Random.h"

namespace {
constexpr int kSteps = stream::RowLimit - stream::N + 1;

template <class Run>
double MicrosecondsPerStep(Run run) {
    vcl::srand(1);
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / kSteps;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();

    std::vector<double> window;
    std::vector<double> runner;
    for (int r = 0; r < repetitions; ++r) {
        runner.push_back(MicrosecondsPerStep(
            [] { cli::StreamRun(stream::RowLimit, [](const cli::StepResult&) { return true; }); }));
        window.push_back(MicrosecondsPerStep([] { Form1->Button1Click(nullptr); }));
        std::printf("run %d: runner %.1f us/step, window %.1f us/step\n", r + 1, runner.back(),
                    window.back());
    }
    const double w = Median(window);
    const double c = Median(runner);
    std::printf("median: runner %.1f us/step, window %.1f us/step, window/runner %.3f (%+.1f %%)\n",
                c, w, w / c, (w / c - 1) * 100);
    return 0;
}
