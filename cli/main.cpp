// streamdet-cli: the window's stream with no window, for scripting, verification and
// benchmarks, on every core of one machine. Standard output carries only the step lines;
// everything else goes to standard error.
#include "cli/ParallelRun.h"
#include "cli/Session.h"

int main(int argc, char** argv) {
    cli::SessionSettings settings;
    settings.program = "streamdet-cli";
    settings.version = STREAMDET_VERSION;
    const cli::Start start = cli::StartSession(argc, argv, settings);
    if (start.exitStatus >= 0) return start.exitStatus;
    const cli::Options& options = start.parsed.options;
    return cli::RunSession(start, settings, cli::JobsFor(options),
                           [&options](const cli::StepSink& sink, const std::atomic<bool>* stop) {
                               cli::RunSteps(options, sink, stop);
                           });
}
