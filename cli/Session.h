#pragma once
// What the runner does around the steps, shared by its two front ends (streamdet-cli on one
// machine, streamdet-mpi across the ranks of an MPI job): the command line's refusals, help and
// version; the step lines on standard output (the format, --every counted in the whole run, the
// csv header with step 1), the progress bar, the summary on standard error, and the exit
// status. Where the steps come from is the front end's: a source hands them over in step order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/Options.h"
#include "cli/Steps.h"
#include "stream/Chunks.h"

namespace cli {
// Exit statuses besides 0 (done) and 128 + a stop signal.
inline constexpr int kWriteFailed = 1;  // standard output or the --output file cannot be written
inline constexpr int kBadCommandLine = 2;
inline constexpr int kOutOfResources = 3;  // memory ran out, or threads could not be started
inline constexpr int kRankFailed =
    4;  // streamdet-mpi: a rank stopped answering, or sent what was not due

// Hands every step of options' range, in step order, to the sink until it returns false or
// *stop is set; returns how many it handed. May throw std::bad_alloc (memory) or
// std::system_error (threads that would not start).
using StepSource = std::function<void(const StepSink& sink, const stream::StopFlag* stop)>;

struct SessionSettings {
    const char* program = "streamdet-cli";  // the name in every message
    const char* version = "";
    bool speaks = true;        // false: nothing on either stream (the other ranks of a job)
    std::string summaryNotes;  // after the step count, e.g. " on 4 ranks"
    // Standard output in large blocks even where it is a terminal (streamdet-mpi: there it is
    // the launcher's forwarding); otherwise line by line to a terminal.
    bool bufferOutput = false;
    // > 0: standard output written in pieces of at most this many bytes, each ending at a line
    // end (streamdet-mpi: mpirun forwards what it reads, 4096 bytes at a time, and may stop
    // reading between two reads).
    std::size_t linePieceBytes = 0;
    bool acceptsMpiOptions = false;  // the options only streamdet-mpi takes mean something
};

// The first things main does: descriptors 0-2 held, extended precision, SIGPIPE ignored,
// the stop signals caught, the command line read. For anything but a run (a refusal, --help,
// --version) `exitStatus` is set: the front end returns it.
struct Start {
    ParsedCommandLine parsed;
    bool stdoutClosed = false;
    int exitStatus = -1;  // >= 0: not a run; return this
};
Start StartSession(int argc, char** argv, const SessionSettings& settings);

// The decimal separator of the text lines: --separator, or the user's.
std::string SeparatorOf(const Options& options);

// Which steps print and how: the run's first and last step and every K-th (--every counts in
// the whole run, whichever range prints them), as text or csv lines.
class StepLines {
public:
    StepLines(const Options& options, std::string separator);
    // The csv header when the range starts the run (a later range continues the lines before).
    std::string Header() const;
    // Appends r's line to `text` when r is printed; returns whether it is.
    bool Append(const StepResult& r, std::string& text) const;

private:
    const Options& options_;
    std::string separator_;
    std::int64_t lastStep_;
};

// A failure of the computing as the run reports it: what to say after the program's name,
// and the exit status. Called in a catch block: std::bad_alloc and std::system_error (worker
// threads that would not start) are described, anything else goes on.
struct Failure {
    std::string what;
    int status = 0;
};
Failure CurrentFailure(int jobs, std::int64_t steps);

// The written side of a run: the step lines (to standard output or --output), the progress
// bar, the summary and the exit status, whoever computes the steps.
class RunOutput {
public:
    // `writesLines` false: someone else writes the lines into --output (streamdet-mpi's ranks
    // with MPI-IO); here only the header, if any, is counted, with the progress and summary.
    RunOutput(const Start& start, const SessionSettings& settings, bool writesLines = true);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    // Opens --output. False: the run cannot start; Status() says how it ends (one line said).
    bool Open();
    // `steps` more steps done, whose printed lines are `lines`. False: the output failed.
    bool Add(std::int64_t steps, std::string_view lines);
    // One more step computed here, printed as StepLines says.
    bool Add(const StepResult& r);
    const StepLines& Lines() const;
    std::int64_t Steps() const;

    // The run failed (the computing, or a write elsewhere): whole lines only, the failure
    // said, --output left as it was; returns failure.status.
    int Failed(const Failure& failure);
    // The computing ended, with every step or stopped by a signal: the lines finished, the
    // --output file in place when the run is whole, the summary; returns the exit status.
    // `signal`: the stop signal that ended the computing early (0: none); -1: this process's.
    int Finish(int signal = -1);
    // The lines could not be written because the reader of a pipe went away.
    bool ReaderGone() const;
    int Status() const;
    // Where --output's lines go (empty without it): the file, or its temporary.
    std::string WritePath() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs `source` over the range of `options` and writes what it hands over; returns the exit
// status. A failure of the source (memory, threads) ends the output after whole lines with
// one line on standard error naming `jobs`, how far the run came and the status 3.
int RunSession(const Start& start, const SessionSettings& settings, int jobs,
               const StepSource& source);
}  // namespace cli
