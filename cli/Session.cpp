#include "cli/Session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/Format.h"
#include "cli/Platform.h"
#include "cli/Progress.h"
#include "cli/StopSignals.h"
#include "vcl/core/Precision.h"
#include "vcl/core/StandardDescriptors.h"

namespace cli {
namespace {
// Standard output with its failure kept: a write error ends the run. A closed pipe (EPIPE,
// with SIGPIPE ignored) is the reader's choice and ends it quietly; anything else (a full
// disk) is reported. Standard output closed at the start (now /dev/null) fails the first
// write, as the closed descriptor itself would have.
class Output {
public:
    // Lines to a terminal go out each as it comes, elsewhere gathered into blocks of at least
    // kBlock bytes. What holds: after a stop signal or a write error the output ends at a line
    // end unless the system failed a write part-way through a line (a full disk); a process
    // killed from outside (SIGKILL) may leave any part of a block.
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    Output(bool closed, bool lineByLine) : closed_(closed), lineByLine_(lineByLine) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    // One whole line (or the header); `steps` is how many steps of the range it completes.
    bool Write(std::string_view line, std::int64_t steps) {
        if (failed_) return false;
        if (closed_ && !line.empty()) {
            failed_ = true;
            error_ = EBADF;
            return false;
        }
        pending_ += line;
        lineEnds_.push_back({pending_.size(), steps});
        if (lineByLine_ || pending_.size() >= kBlock) Flush();
        return !failed_;
    }
    bool Finish() {
        if (!failed_) Flush();
        return !failed_;
    }
    bool ReaderGone() const { return readerGone_; }
    int Error() const { return error_; }
    // Lines left unwritten because a stop signal came while they waited for a reader that did
    // not take them.
    bool DroppedLines() const { return dropped_; }
    // The steps whose lines are all out, whole.
    std::int64_t StepsWritten() const { return stepsWritten_; }

private:
    void Flush() {
        std::size_t done = 0;
        while (done < pending_.size()) {
            // After a stop signal the writer waits for the reader only to finish the line a
            // write was cutting (the reader takes it when it comes back); at a line end, what
            // the reader does not take at once is not written.
            const bool atLineEnd = done == 0 || pending_[done - 1] == '\n';
            const bool finishingLine = !atLineEnd && StopRequested().load();
            const std::size_t lineEnd = pending_.find('\n', done);
            const std::size_t end =
                finishingLine && lineEnd != std::string::npos ? lineEnd + 1 : pending_.size();
            const long n =
                WriteSomeOfStandardOutput(pending_.data() + done, end - done, !finishingLine);
            if (n < 0 && errno == EINTR) {
                if (atLineEnd && StopRequested().load()) {
                    dropped_ = true;
                    break;
                }
                continue;
            }
            if (n <= 0) {
                Fail();
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        for (const auto& [at, steps] : lineEnds_)
            if (at <= done) stepsWritten_ = steps;
        pending_.clear();
        lineEnds_.clear();
    }
    void Fail() {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
        readerGone_ = ReaderWentAway(error_);
    }
    struct LineEnd {
        std::size_t at;  // in pending_, one past the line's '\n'
        std::int64_t steps;
    };
    bool closed_;
    bool lineByLine_;
    std::string pending_;
    std::vector<LineEnd> lineEnds_;
    bool failed_ = false;
    int error_ = 0;
    bool readerGone_ = false;
    bool dropped_ = false;
    std::int64_t stepsWritten_ = 0;
};

// Ends a run whose output failed: 0 quietly when the reader went away, otherwise 1 with
// the reason; `steps` (when >= 0) says how far the output came.
int OutputFailed(const Output& out, const char* program, std::int64_t steps = -1) {
    if (out.ReaderGone()) return 0;
    const std::string after =
        steps >= 0 ? " after " + std::to_string(steps) + " compute steps written whole" : "";
    std::fprintf(stderr, "%s: write error on standard output%s: %s\n", program, after.c_str(),
                 std::strerror(out.Error()));
    return kWriteFailed;
}

}  // namespace

Start StartSession(int argc, char** argv, const SessionSettings& settings) {
    Start start;
    // Before anything opens a file, which would take a closed one's number.
    start.stdoutClosed = vcl::OpenClosedStandardDescriptors().output;
    // The run's numbers are fixed by 80-bit rounding to nearest: whatever the process
    // inherited, set the x87 unit so before any arithmetic (the peak memory figure and the
    // progress bar compute too).
    vcl::RestoreExtendedPrecision();
    // Bytes as written; a closed pipe shows up as a failed write instead of ending the process.
    PrepareStandardStreams();
    // Before any thread starts: its allocator arena is set up with its first allocation.
    FitAllocatorToAddressSpace();

    start.parsed = ParseCommandLine(argc, argv);
    // Before any thread computes: every operation of the run uses the one chosen.
    dmatrix_arithmetic::Select(start.parsed.options.arithmetic);
    Output out(start.stdoutClosed, true);
    const char* program = settings.program;
    switch (start.parsed.action) {
        case ParsedCommandLine::Action::Usage:
            if (settings.speaks)
                std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
                             start.parsed.problem.c_str(), program);
            start.exitStatus = kBadCommandLine;
            break;
        case ParsedCommandLine::Action::Help:
        case ParsedCommandLine::Action::Version:
            start.exitStatus = 0;
            if (!settings.speaks) break;
            out.Write(start.parsed.action == ParsedCommandLine::Action::Help
                          ? HelpText(program)
                          : std::string(program) + " " + settings.version + "\n",
                      0);
            if (!out.Finish()) start.exitStatus = OutputFailed(out, program);
            break;
        case ParsedCommandLine::Action::Run:
            CatchStopSignals();
            break;
    }
    return start;
}

int RunSession(const Start& start, const SessionSettings& settings, int jobs,
               const StepSource& source) {
    const Options& options = start.parsed.options;
    const char* program = settings.program;
    const std::string separator =
        options.separator.empty() ? UserDecimalSeparator() : options.separator;
    // Lines to a terminal come as they are made; to a file or a pipe in large blocks.
    const bool stdoutIsTerminal = !settings.bufferOutput && IsTerminal(stdout);
    Output out(start.stdoutClosed, stdoutIsTerminal);

    // --every counts in the whole run: its first and last step and every K-th, whichever
    // range prints them, so that consecutive ranges add up to the whole run's lines.
    const std::int64_t lastStep = LastStepOf(options.rows);
    const bool wholeRun = options.firstStep == 1 && options.lastStep == lastStep;
    const std::int64_t rangeSteps =
        std::max<std::int64_t>(0, options.lastStep - options.firstStep + 1);
    Progress progress(!options.quiet && IsTerminal(stderr), rangeSteps, program);
    const bool csv = options.format == Format::Csv;
    // The header belongs to the run's start: a range after it continues the lines before.
    if (csv && !options.quiet && options.firstStep == 1) out.Write(kCsvHeader, 0);

    const auto began = std::chrono::steady_clock::now();
    std::int64_t steps = 0;  // handed over in order so far
    const auto failed = [&](const std::string& what) {
        // No line after the failure; the lines before it go out whole.
        progress.Clear();
        out.Finish();
        std::fprintf(stderr, "%s: %s\n", program, what.c_str());
        return kOutOfResources;
    };
    try {
        source(
            [&](const StepResult& r) {
                progress.Update(++steps);
                if (options.quiet) return true;
                if (r.step != 1 && r.step % options.every != 0 && r.step != lastStep) return true;
                // Sharing the terminal with the bar: wipe it first, the next step draws it again.
                if (stdoutIsTerminal) progress.Clear();
                return out.Write(csv ? CsvLine(r) : TextLine(r, separator), steps);
            },
            &StopRequested());
    } catch (const std::bad_alloc&) {
        return failed("out of memory after " + std::to_string(steps) + " compute steps");
    } catch (const std::system_error& e) {
        // The system would not start the worker threads (their stacks are memory too).
        return failed("cannot start " + std::to_string(jobs) + " worker threads (" + e.what() +
                      "); a smaller --jobs may do");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    progress.Clear();
    const bool written = out.Finish();
    // A stop signal that came after the last step cut nothing short. A run it stopped did not
    // finish, also when its reader then went away.
    const int signal = steps < rangeSteps || out.DroppedLines() ? StopSignal() : 0;
    if (!written && !(out.ReaderGone() && signal != 0))
        return OutputFailed(out, program, out.StepsWritten());
    // Lines that waited for the reader when the signal came, or that it did not take, are not
    // counted.
    if (out.DroppedLines() || !written) steps = out.StepsWritten();

    std::string notes;
    if (lastStep == 0) notes = " (the window fills at row 50)";
    else if (!wholeRun)
        notes = " (steps " + std::to_string(options.firstStep) + " to " +
                std::to_string(options.lastStep) + ")";
    notes += settings.summaryNotes;
    if (signal != 0) notes += std::string(" (stopped by ") + StopSignalName(signal) + ")";
    const double rate = steps > 0 && seconds > 0 ? steps / seconds : 0.0;
    std::fprintf(stderr,
                 "%s: %lld rows, %lld compute steps%s, %.3f s, %.1f steps/s, peak memory %ld KiB\n",
                 program, static_cast<long long>(options.rows), static_cast<long long>(steps),
                 notes.c_str(), seconds, rate, PeakResidentKiB());
    // After a stop signal: as the shell reports a process the signal ended, 128 + its number.
    return signal != 0 ? 128 + signal : 0;
}
}  // namespace cli
