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
    // Writes whole lines only: to a terminal each as it comes, elsewhere gathered into blocks
    // of at least kBlock bytes. Standard output itself is unbuffered then, so a process ended
    // from outside (a job whose other rank died) never leaves half a line behind.
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    Output(bool closed, bool lineByLine) : closed_(closed), lineByLine_(lineByLine) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    bool Write(std::string_view text) {
        if (failed_) return false;
        if (closed_ && !text.empty()) {
            failed_ = true;
            error_ = EBADF;
            return false;
        }
        pending_ += text;
        if (lineByLine_ || pending_.size() >= kBlock) Flush();
        return !failed_;
    }
    bool Finish() {
        if (!failed_) Flush();
        return !failed_;
    }
    bool ReaderGone() const { return readerGone_; }
    int Error() const { return error_; }

private:
    void Flush() {
        if (!pending_.empty() &&
            std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size())
            Fail();
        pending_.clear();
    }
    void Fail() {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
        readerGone_ = ReaderWentAway(error_);
    }
    bool closed_;
    bool lineByLine_;
    std::string pending_;
    bool failed_ = false;
    int error_ = 0;
    bool readerGone_ = false;
};

// Ends a run whose output failed: 0 quietly when the reader went away, otherwise 1 with
// the reason.
int OutputFailed(const Output& out, const char* program) {
    if (out.ReaderGone()) return 0;
    std::fprintf(stderr, "%s: write error on standard output: %s\n", program,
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
                          : std::string(program) + " " + settings.version + "\n");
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
    if (csv && !options.quiet && options.firstStep == 1) out.Write(kCsvHeader);

    const auto began = std::chrono::steady_clock::now();
    std::int64_t steps = 0;  // handed over in order so far
    const auto failed = [&](const std::string& what) {
        // No line after the failure. Each line goes to the stream in one write, so flushing
        // puts out whole lines only.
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
                return out.Write(csv ? CsvLine(r) : TextLine(r, separator));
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
    if (!out.Finish()) return OutputFailed(out, program);

    // A stop signal that came after the last step cut nothing short.
    const int signal = steps < rangeSteps ? StopSignal() : 0;
    std::string notes;
    if (lastStep == 0) notes = " (the window fills at row 50)";
    else if (!wholeRun)
        notes = " (steps " + std::to_string(options.firstStep) + " to " +
                std::to_string(options.lastStep) + ")";
    notes += settings.summaryNotes;
    if (signal != 0)
        notes += std::string(" (stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")";
    const double rate = steps > 0 && seconds > 0 ? steps / seconds : 0.0;
    std::fprintf(stderr,
                 "%s: %lld rows, %lld compute steps%s, %.3f s, %.1f steps/s, peak memory %ld KiB\n",
                 program, static_cast<long long>(options.rows), static_cast<long long>(steps),
                 notes.c_str(), seconds, rate, PeakResidentKiB());
    // After a stop signal: as the shell reports a process the signal ended, 128 + its number.
    return signal != 0 ? 128 + signal : 0;
}
}  // namespace cli
