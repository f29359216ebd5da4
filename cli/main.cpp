// streamdet-cli: the window's stream with no window, for scripting, verification and
// benchmarks. Standard output carries only the step lines; everything else goes to standard
// error.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/ParallelRun.h"
#include "cli/Progress.h"
#include "cli/Run.h"
#include "cli/StopSignals.h"
#include "vcl/core/Precision.h"
#include "vcl/core/StandardDescriptors.h"

namespace {
constexpr const char* kProgram = "streamdet-cli";
constexpr int kOutOfMemory = 3;  // the exit status when memory (or a thread) cannot be had

// Standard output with its failure kept: a write error ends the run. A closed pipe (EPIPE,
// with SIGPIPE ignored) is the reader's choice and ends it quietly; anything else (a full
// disk) is reported. Standard output closed at the start (now /dev/null) fails the first
// write, as the closed descriptor itself would have.
class Output {
public:
    explicit Output(bool closed) : closed_(closed) {}
    bool Write(std::string_view text) {
        if (failed_) return false;
        if (closed_ && !text.empty()) {
            failed_ = true;
            error_ = EBADF;
            return false;
        }
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail();
        return !failed_;
    }
    bool Finish() {
        if (!failed_ && (std::fflush(stdout) != 0 || std::ferror(stdout))) Fail();
        return !failed_;
    }
    bool ReaderGone() const { return error_ == EPIPE; }
    int Error() const { return error_; }

private:
    void Fail() {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
    }
    bool closed_;
    bool failed_ = false;
    int error_ = 0;
};

// Ends a run whose output failed: 0 quietly when the reader went away, otherwise 1 with
// the reason.
int OutputFailed(const Output& out) {
    if (out.ReaderGone()) return 0;
    std::fprintf(stderr, "%s: write error on standard output: %s\n", kProgram,
                 std::strerror(out.Error()));
    return 1;
}

// The decimal separator of the C library's LC_NUMERIC settings, as the window's readout
// uses the user's one.
// Afterwards LC_NUMERIC is "C" again, so that nothing the C library formats (the summary
// line) takes the locale's separator, or drops its digits where that is empty.
std::string LocaleSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    std::string separator = point != nullptr && *point != '\0' ? point : ".";
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}
}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file, which would take a closed one's number.
    const vcl::ClosedDescriptors closed = vcl::OpenClosedStandardDescriptors();
    // The run's numbers are fixed by 80-bit rounding to nearest: whatever the process
    // inherited, set the x87 unit so before any arithmetic (the peak memory figure and the
    // progress bar compute too).
    vcl::RestoreExtendedPrecision();
    // A closed pipe shows up as EPIPE on the write instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    const cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
    Output out(closed.output);
    switch (parsed.action) {
        case cli::ParsedCommandLine::Action::Usage:
            std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                         parsed.problem.c_str(), kProgram);
            return 2;
        case cli::ParsedCommandLine::Action::Help:
            out.Write(cli::HelpText());
            return out.Finish() ? 0 : OutputFailed(out);
        case cli::ParsedCommandLine::Action::Version:
            out.Write(std::string(kProgram) + " " STREAMDET_VERSION "\n");
            return out.Finish() ? 0 : OutputFailed(out);
        case cli::ParsedCommandLine::Action::Run:
            break;
    }
    const cli::Options& options = parsed.options;
    const std::string separator = options.separator.empty() ? LocaleSeparator() : options.separator;
    // Lines to a terminal come as they are made; to a file or a pipe in large blocks.
    const bool stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    static char buffer[1 << 16];
    if (!stdoutIsTerminal) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    // --every counts in the whole run: its first and last step and every K-th, whichever
    // range prints them, so that consecutive ranges add up to the whole run's lines.
    const std::int64_t lastStep = cli::LastStepOf(options.rows);
    const bool wholeRun = options.firstStep == 1 && options.lastStep == lastStep;
    const std::int64_t rangeSteps =
        std::max<std::int64_t>(0, options.lastStep - options.firstStep + 1);
    cli::Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, rangeSteps);
    const bool csv = options.format == cli::Format::Csv;
    // The header belongs to the run's start: a range after it continues the lines before.
    if (csv && !options.quiet && options.firstStep == 1) out.Write(cli::kCsvHeader);

    cli::CatchStopSignals();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t steps = 0;  // handed over in order so far
    try {
        cli::RunSteps(
            options,
            [&](const cli::StepResult& r) {
                progress.Update(++steps);
                if (options.quiet) return true;
                if (r.step != 1 && r.step % options.every != 0 && r.step != lastStep) return true;
                // Sharing the terminal with the bar: wipe it first, the next step draws it again.
                if (stdoutIsTerminal) progress.Clear();
                return out.Write(csv ? cli::CsvLine(r) : cli::TextLine(r, separator));
            },
            &cli::StopRequested());
    } catch (const std::bad_alloc&) {
        // A worker or the writer ran out of memory: no line after it. Each line goes to the
        // stream in one write, so flushing puts out whole lines only.
        progress.Clear();
        out.Finish();
        std::fprintf(stderr, "%s: out of memory after %lld compute steps\n", kProgram,
                     static_cast<long long>(steps));
        return kOutOfMemory;
    } catch (const std::system_error& e) {
        // The system would not start the worker threads (their stacks are memory too).
        progress.Clear();
        out.Finish();
        std::fprintf(stderr, "%s: cannot start %d worker threads (%s); a smaller --jobs may do\n",
                     kProgram, cli::JobsFor(options), e.what());
        return kOutOfMemory;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Clear();
    if (!out.Finish()) return OutputFailed(out);

    // A stop signal that came after the last step cut nothing short.
    const int signal = steps < rangeSteps ? cli::StopSignal() : 0;
    std::string notes;
    if (lastStep == 0) notes = " (the window fills at row 50)";
    else if (!wholeRun)
        notes = " (steps " + std::to_string(options.firstStep) + " to " +
                std::to_string(options.lastStep) + ")";
    if (signal != 0)
        notes += std::string(" (stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")";
    const double rate = steps > 0 && seconds > 0 ? steps / seconds : 0.0;
    std::fprintf(stderr,
                 "%s: %lld rows, %lld compute steps%s, %.3f s, %.1f steps/s, peak memory %ld KiB\n",
                 kProgram, static_cast<long long>(options.rows), static_cast<long long>(steps),
                 notes.c_str(), seconds, rate, PeakResidentKiB());
    // After a stop signal: as the shell reports a process the signal ended, 128 + its number.
    return signal != 0 ? 128 + signal : 0;
}
