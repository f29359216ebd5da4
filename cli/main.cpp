// streamdet-cli: the window's stream with no window, for scripting, verification and
// benchmarks. Standard output carries only the step lines; everything else goes to standard
// error.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/Platform.h"
#include "cli/Run.h"
#include "stream/StreamPass.h"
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
    bool ReaderGone() const { return readerGone_; }
    int Error() const { return error_; }

private:
    void Fail() {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
        readerGone_ = cli::ReaderWentAway(error_);
    }
    bool failed_ = false;
    int error_ = 0;
    bool readerGone_ = false;
};

// Ends a run whose output failed: 0 quietly when the reader went away, otherwise 1 with
// the reason.
int OutputFailed(const Output& out) {
    if (out.ReaderGone()) return 0;
    std::fprintf(stderr, "%s: write error on standard output: %s\n", kProgram,
                 std::strerror(out.Error()));
    return 1;
}

// A one-line bar on standard error, redrawn at most ten times a second.
class Progress {
public:
    Progress(bool enabled, std::int32_t rows) : enabled_(enabled), rows_(rows) {}
    void Update(std::int32_t rowCount) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < std::chrono::milliseconds(100) && rowCount != rows_) return;
        last_ = now;
        drawn_ = true;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(static_cast<std::int64_t>(rowCount) * kWidth / rows_);
        const int percent = static_cast<int>(static_cast<std::int64_t>(rowCount) * 100 / rows_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        width_ = std::fprintf(stderr, "\r%s: [%s] %3d%% %d/%d rows", kProgram, bar.c_str(), percent,
                              rowCount, rows_);
        std::fflush(stderr);
    }
    void Clear() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r%*s\r", width_ > 1 ? width_ - 1 : 0, "");
        drawn_ = false;
    }

private:
    bool enabled_;
    std::int32_t rows_;
    bool drawn_ = false;
    int width_ = 0;  // characters of the last bar, with its leading return
    std::chrono::steady_clock::time_point last_{};
};
}  // namespace

int main(int argc, char** argv) {
    // The run's numbers are fixed by 80-bit rounding to nearest: whatever the process
    // inherited, set the x87 unit so before any arithmetic (the peak memory figure and the
    // progress bar compute too).
    vcl::RestoreExtendedPrecision();
    // Bytes as written; a closed pipe shows up as EPIPE on the write instead of killing the
    // process.
    cli::PrepareStandardStreams();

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
    // The user's separator, as the window's readout uses it.
    const std::string separator = cli::UserDecimalSeparator();
    // Lines to a terminal come as they are made; to a file or a pipe in large blocks.
    const bool stdoutIsTerminal = cli::IsTerminal(stdout);
    static char buffer[1 << 16];
    if (!stdoutIsTerminal) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    // Step k is made in pass k + N - 1.
    const std::int64_t lastStep = options.rows >= stream::N ? options.rows - (stream::N - 1) : 0;
    Progress progress(!options.quiet && cli::IsTerminal(stderr), options.rows);
    const bool csv = options.format == cli::Format::Csv;
    if (csv && !options.quiet) out.Write(cli::kCsvHeader);

    const auto start = std::chrono::steady_clock::now();
    const cli::RunTotals totals = cli::StreamRun(options.rows, [&](const cli::StepResult& r) {
        progress.Update(r.rowCount);
        if (options.quiet) return true;
        if (r.step != 1 && r.step % options.every != 0 && r.step != lastStep) return true;
        // Sharing the terminal with the bar: wipe it first, the next step draws it again.
        if (stdoutIsTerminal) progress.Clear();
        return out.Write(csv ? cli::CsvLine(r) : cli::TextLine(r, separator));
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Clear();
    if (!out.Finish()) return OutputFailed(out);

    const double rate = totals.steps > 0 && seconds > 0 ? totals.steps / seconds : 0.0;
    std::fprintf(stderr,
                 "%s: %d rows, %lld compute steps%s, %.3f s, %.1f steps/s, peak memory %ld KiB\n",
                 kProgram, totals.rows, static_cast<long long>(totals.steps),
                 totals.steps == 0 ? " (the window fills at row 50)" : "", seconds, rate,
                 cli::PeakResidentKiB());
    return 0;
}
