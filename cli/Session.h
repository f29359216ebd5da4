#pragma once
// What the runner does around the steps, shared by its two front ends (streamdet-cli on one
// machine, streamdet-mpi across the ranks of an MPI job): the command line's refusals, help and
// version; the step lines on standard output (the format, --every counted in the whole run, the
// csv header with step 1), the progress bar, the summary on standard error, and the exit
// status. Where the steps come from is the front end's: a source hands them over in step order.
#include <atomic>
#include <functional>
#include <string>

#include "cli/Options.h"
#include "cli/Run.h"

namespace cli {
// Exit statuses besides 0 (done) and 128 + a stop signal.
inline constexpr int kWriteFailed = 1;  // standard output cannot be written
inline constexpr int kBadCommandLine = 2;
inline constexpr int kOutOfResources = 3;  // memory ran out, or threads could not be started

// Hands every step of options' range, in step order, to the sink until it returns false or
// *stop is set; returns how many it handed. May throw std::bad_alloc (memory) or
// std::system_error (threads that would not start).
using StepSource = std::function<void(const StepSink& sink, const std::atomic<bool>* stop)>;

struct SessionSettings {
    const char* program = "streamdet-cli";  // the name in every message
    const char* version = "";
    bool speaks = true;        // false: nothing on either stream (the other ranks of a job)
    std::string summaryNotes;  // after the step count, e.g. " on 4 ranks"
    // Standard output in large blocks even where it is a terminal (streamdet-mpi: there it is
    // the launcher's forwarding); otherwise line by line to a terminal.
    bool bufferOutput = false;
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

// Runs `source` over the range of `options` and writes what it hands over; returns the exit
// status. A failure of the source (memory, threads) ends the output after whole lines with
// one line on standard error naming `jobs`, how far the run came and the status 3.
int RunSession(const Start& start, const SessionSettings& settings, int jobs,
               const StepSource& source);
}  // namespace cli
