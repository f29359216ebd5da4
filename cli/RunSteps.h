#pragma once
// The runner's steps on every core: the command line's range of steps computed by the parallel
// engine (stream/Parallel.h) on --jobs threads and handed over one by one, in step order, on
// the calling thread. Memory does not grow with the run's length.
#include <cstdint>

#include "cli/Options.h"
#include "cli/Steps.h"
#include "stream/Chunks.h"

namespace cli {
struct RangeTotals {
    std::int64_t steps = 0;  // steps handed to the sink
    bool stopped = false;    // ended early, by the sink or by the stop flag
};

// The threads a run of `options` computes on: --jobs, or one for every CPU this process may run
// on (at most kMaxJobs).
int JobsFor(const Options& options);

// Computes steps options.firstStep..options.lastStep on JobsFor(options) threads (one: on this
// thread) and calls sink(r) for each in step order on this thread. A sink that returns false,
// or *stop set (by a signal handler), ends the run after the step the sink was given last.
// An exception in a worker (std::bad_alloc) comes out of here once every thread is joined; no
// step after the one that failed reaches the sink.
RangeTotals RunSteps(const Options& options, const StepSink& sink, const stream::StopFlag* stop);
}  // namespace cli
