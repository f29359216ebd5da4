// The window's run against the runner's, per compute step. Both stream the same 10000 rows;
// the window runs its real handler on the offscreen platform (the generator reseeded before
// each run), dispatching messages and ticking its timer after every row; the runner is what
// `streamdet-cli --jobs 1` runs (the window's readout as text lines, to /dev/null). Runs
// alternate so that both see the same load on a shared machine.
//   window_vs_runner_bench [repetitions]   (default 5)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/RunnerMain.h"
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

// streamdet-cli with `arguments`, its standard output and error on /dev/null meanwhile.
void RunRunner(const std::vector<const char*>& arguments) {
    std::vector<char*> argv;
    for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
    const int status = cli::RunnerMain(static_cast<int>(arguments.size()), argv.data(), "bench");
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    if (status != 0) {
        std::fprintf(stderr, "the runner ended with status %d\n", status);
        std::exit(1);
    }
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
        runner.push_back(MicrosecondsPerStep([] { RunRunner({"streamdet-cli", "--jobs=1"}); }));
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
