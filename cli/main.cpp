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

#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/ParallelRun.h"
#include "cli/StopSignals.h"
#include "vcl/core/Precision.h"

namespace {
constexpr const char* kProgram = "streamdet-cli";

// Standard output with its failure kept: a write error ends the run. A closed pipe (EPIPE,
// with SIGPIPE ignored) is the reader's choice and ends it quietly; anything else (a full
// disk) is reported.
class Output {
public:
    bool Write(std::string_view text) {
        if (failed_) return false;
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

// A one-line bar on standard error over the steps written, redrawn at most ten times a second.
class Progress {
public:
    Progress(bool enabled, std::int64_t steps) : enabled_(enabled), steps_(steps) {}
    void Update(std::int64_t written) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < std::chrono::milliseconds(100) && written != steps_) return;
        last_ = now;
        drawn_ = true;
        constexpr int kWidth = 40;
        // Fractions of at most 10^9 steps: no overflow in 64 bits.
        const int filled = static_cast<int>(written * kWidth / steps_);
        const int percent = static_cast<int>(written * 100 / steps_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        width_ =
            std::fprintf(stderr, "\r%s: [%s] %3d%% %lld/%lld steps", kProgram, bar.c_str(), percent,
                         static_cast<long long>(written), static_cast<long long>(steps_));
        std::fflush(stderr);
    }
    void Clear() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r%*s\r", width_ > 1 ? width_ - 1 : 0, "");
        drawn_ = false;
    }

private:
    bool enabled_;
    std::int64_t steps_;
    bool drawn_ = false;
    int width_ = 0;  // characters of the last bar, with its leading return
    std::chrono::steady_clock::time_point last_{};
};

// The decimal separator of the C library's LC_NUMERIC settings, as the window's readout
// uses the user's one.
std::string LocaleSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    return point != nullptr && *point != '\0' ? point : ".";
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}
}  // namespace

int main(int argc, char** argv) {
    // The run's numbers are fixed by 80-bit rounding to nearest: whatever the process
    // inherited, set the x87 unit so before any arithmetic (the peak memory figure and the
    // progress bar compute too).
    vcl::RestoreExtendedPrecision();
    // A closed pipe shows up as EPIPE on the write instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    const cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
    Output out;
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
    const std::string separator = LocaleSeparator();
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
    Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, rangeSteps);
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
        // A worker or the writer ran out of memory: the lines so far are whole; none after it.
        progress.Clear();
        out.Finish();
        std::fprintf(stderr, "%s: out of memory after %lld compute steps\n", kProgram,
                     static_cast<long long>(steps));
        return 1;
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
