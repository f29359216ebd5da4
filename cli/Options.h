#pragma once
// The runner's command line, read with getopt_long. Every problem is found here, before any
// work: one sentence that names the culprit, and the caller adds the hint to --help
// (UsageError). Every option is one row of OptionTable, from which the parser, --help, the
// ranks' agreement of streamdet-mpi and the man page's check are all made.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Steps.h"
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
    dmatrix::arithmetic::Arithmetic arithmetic = dmatrix::arithmetic::kDefault;
    std::string output;  // --output: the file the step lines go to; empty: standard output
    // streamdet-mpi: seconds a rank waits for the others before it ends the job; 0: for ever.
    std::int64_t rankTimeout = 0;
    // streamdet-mpi: every rank writes its own lines into --output, or the job ends.
    bool mpiIo = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    Options options;
    std::string problem;    // for Usage: what is wrong, without the program name
    std::string mpiOption;  // the first option given that only streamdet-mpi takes ("--...")
};

// One option: its name, its value, where the value lands, its help, and whether the ranks of
// an MPI job must agree on it. Adding an option is adding a row (and its lines to the man page,
// which a test checks against the table).
struct OptionRow {
    enum class Programs { Both, Mpi };  // Mpi: streamdet-mpi only (streamdet-cli refuses it)
    const char* name;                   // without the dashes
    const char* value;                  // what the help calls its value ("N"); null: takes none
    std::int64_t lo, hi;                // a whole number's range
    // Reads `text` (null for an option with no value) into its field of `parsed`; false with
    // the problem, which names the option, when it cannot.
    bool (*land)(const OptionRow& row, const char* text, ParsedCommandLine& parsed,
                 std::string& problem);
    // The landed value as text, which every rank's must equal; null: a rank's own (--jobs),
    // or no setting of the run.
    std::string (*agreed)(const Options& options);
    Programs programs;
    // The lines of --help right of the name, each ending in a line end; a row with neither
    // these nor mpiHelp shares the lines of the row before it (--first-step, --last-step).
    std::string help;
    std::string mpiHelp = {};  // streamdet-mpi's own lines for it, in its section on the ranks
};

// Every option, in the order --help lists them.
const std::vector<OptionRow>& OptionTable();

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// What the ranks of an MPI job must agree on: the action and every agreed option's value.
std::string AgreedRun(const ParsedCommandLine& parsed);

// The message of a bad command line: "PROGRAM: PROBLEM", then the hint to --help.
std::string UsageError(const std::string& program, const std::string& problem);

// The --help text of `program` (streamdet-cli, or streamdet-mpi, which adds how it shares a
// run between the ranks of a job).
std::string HelpText(const std::string& program = "streamdet-cli");
}  // namespace cli
