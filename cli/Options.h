#pragma once
// The runner's command line, read with getopt_long. Every problem is found here, before any
// work: one sentence that names the culprit, and the caller adds the hint to --help.
#include <cstdint>
#include <string>

#include "cli/Run.h"
#include "matrix/Arithmetic.h"

namespace cli {
enum class Format { Text, Csv };

inline constexpr int kMaxJobs = 1024;                   // more threads are refused, not cut down
inline constexpr std::int64_t kMaxRankTimeout = 86400;  // a day, in seconds

struct Options {
    std::int64_t rows = stream::RowLimit;  // the window's run
    std::int64_t every = 1;
    Format format = Format::Text;
    std::string separator;  // of the text format; empty: the one of LC_NUMERIC
    bool quiet = false;
    // The compute steps to make, numbered as in the whole run: 1 to the run's last unless
    // given (firstStep > lastStep: a run too short to compute, as with fewer than 50 rows).
    std::int64_t firstStep = 1;
    std::int64_t lastStep = LastStepOf(stream::RowLimit);
    int jobs = 0;  // worker threads; 0: one for every CPU this process may run on
    dmatrix_arithmetic::Arithmetic arithmetic = dmatrix_arithmetic::kDefault;
    std::string output;  // --output: the file the step lines go to; empty: standard output
    // streamdet-mpi: seconds a rank waits for the others before it ends the job; 0: for ever.
    std::int64_t rankTimeout = 0;
    bool rankTimeoutGiven = false;
    // streamdet-mpi: every rank writes its own lines into --output, or the job ends.
    bool mpiIo = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    Options options;
    std::string problem;  // for Usage: what is wrong, without the program name
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The --help text of `program` (streamdet-cli, or streamdet-mpi, which adds how it shares a
// run between the ranks of a job).
std::string HelpText(const std::string& program = "streamdet-cli");
}  // namespace cli
