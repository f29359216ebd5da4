#include "cli/RunSteps.h"

#include <algorithm>

#include "cli/Cpus.h"
#include "stream/Parallel.h"

namespace cli {
int JobsFor(const Options& options) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // WebAssembly without threads (the Node.js build) starts none: every step on the main
    // thread, whatever --jobs asks, with the same output.
    (void)options;
    return 1;
#else
    return options.jobs > 0 ? options.jobs : std::min(AvailableCpus(), kMaxJobs);
#endif
}

RangeTotals RunSteps(const Options& options, const StepSink& sink, const stream::StopFlag* stop) {
    RangeTotals totals;
    stream::ParallelPlan plan;
    plan.first = options.firstStep;
    plan.last = options.lastStep;
    plan.threads = JobsFor(options);
    plan.stop = stop;
    const stream::ParallelOutcome outcome =
        stream::ComputeStepsInOrder(plan, [&](std::span<const StepResult> chunk) {
            for (const StepResult& r : chunk) {
                // Looked at between two steps too: a stop on a slow terminal comes at once.
                if (stream::StopRequested(stop)) return false;
                ++totals.steps;
                if (!sink(r)) return false;
            }
            return true;
        });
    totals.stopped = outcome.stopped;
    return totals;
}
}  // namespace cli
