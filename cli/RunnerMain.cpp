#include "cli/RunnerMain.h"

#include "cli/RunSteps.h"
#include "cli/Session.h"

namespace cli {
int RunnerMain(int argc, char** argv, const char* version) {
    SessionSettings settings;
    settings.program = "streamdet-cli";
    settings.version = version;
    const Start start = StartSession(argc, argv, settings);
    if (start.exitStatus >= 0) return start.exitStatus;
    const Options& options = start.parsed.options;
    return RunSession(start, settings, JobsFor(options),
                      [&options](const StepSink& sink, const stream::StopFlag* stop) {
                          RunSteps(options, sink, stop);
                      });
}
}  // namespace cli
