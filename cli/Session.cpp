#include "cli/Session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/Format.h"
#include "cli/OutputFile.h"
#include "cli/Platform.h"
#include "cli/Progress.h"
#include "cli/StopSignals.h"
#include "stream/Chunks.h"
#include "vcl/core/Precision.h"
#include "vcl/core/Quote.h"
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

    Output(bool closed, bool lineByLine, std::FILE* stream = stdout)
        : closed_(closed), lineByLine_(lineByLine), stream_(stream) {
        std::setvbuf(stream_, nullptr, _IONBF, 0);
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
            std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size())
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
    std::FILE* stream_;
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
            if (start.parsed.options.rankTimeoutGiven && !settings.acceptsRankTimeout) {
                if (settings.speaks)
                    std::fprintf(stderr,
                                 "%s: option '--rank-timeout' is for streamdet-mpi\nTry '%s "
                                 "--help' for more information.\n",
                                 program, program);
                start.exitStatus = kBadCommandLine;
                break;
            }
            CatchStopSignals();
            break;
    }
    return start;
}

std::string SeparatorOf(const Options& options) {
    return options.separator.empty() ? UserDecimalSeparator() : options.separator;
}

StepLines::StepLines(const Options& options, std::string separator)
    : options_(options), separator_(std::move(separator)), lastStep_(LastStepOf(options.rows)) {}

std::string StepLines::Header() const {
    return options_.format == Format::Csv && !options_.quiet && options_.firstStep == 1 ? kCsvHeader
                                                                                        : "";
}

bool StepLines::Append(const StepResult& r, std::string& text) const {
    if (options_.quiet) return false;
    if (r.step != 1 && r.step % options_.every != 0 && r.step != lastStep_) return false;
    text += options_.format == Format::Csv ? CsvLine(r) : TextLine(r, separator_);
    return true;
}

Failure CurrentFailure(int jobs, std::int64_t steps) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {"out of memory after " + std::to_string(steps) + " compute steps", kOutOfResources};
    } catch (const std::system_error& e) {
        // The system would not start the worker threads (their stacks are memory too).
        return {"cannot start " + std::to_string(jobs) + " worker threads (" + e.what() +
                    "); a smaller --jobs may do",
                kOutOfResources};
    }
}

struct RunOutput::State {
    State(const Start& start, const SessionSettings& settings, bool writesLines)
        : options(start.parsed.options),
          settings(settings),
          writesLines(writesLines),
          toFile(!options.output.empty()),
          // Lines to a terminal come as they are made; to a file or a pipe in large blocks.
          stdoutIsTerminal(!toFile && !settings.bufferOutput && IsTerminal(stdout)),
          stdoutClosed(start.stdoutClosed),
          lines(options, SeparatorOf(options)),
          rangeSteps(stream::RangeSteps(options.firstStep, options.lastStep)),
          progress(!options.quiet && IsTerminal(stderr), rangeSteps, settings.program) {}

    // The output failed: 0 quietly when the reader of a pipe went away, otherwise 1 with the
    // reason; --output stays as it was.
    int OutputFailed() {
        file.Discard();
        if (out->ReaderGone()) return 0;
        if (toFile)
            std::fprintf(stderr, "%s: %s\n", settings.program,
                         CannotWrite(options.output, out->Error()).c_str());
        else
            std::fprintf(stderr, "%s: write error on standard output: %s\n", settings.program,
                         std::strerror(out->Error()));
        return kWriteFailed;
    }

    const Options& options;
    const SessionSettings& settings;
    const bool writesLines;
    const bool toFile;
    const bool stdoutIsTerminal;
    const bool stdoutClosed;
    const StepLines lines;
    const std::int64_t rangeSteps;
    Progress progress;
    OutputFile file;
    std::unique_ptr<Output> out;
    std::string line;  // the step line being written
    std::int64_t steps = 0;
    int status = 0;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};

RunOutput::RunOutput(const Start& start, const SessionSettings& settings, bool writesLines)
    : state_(std::make_unique<State>(start, settings, writesLines)) {}

RunOutput::~RunOutput() = default;

bool RunOutput::Open() {
    State& s = *state_;
    if (s.toFile) {
        std::string problem;
        if (!s.file.Open(s.options.output, s.writesLines, problem)) {
            std::fprintf(stderr, "%s: %s\n", s.settings.program, problem.c_str());
            s.status = kWriteFailed;
            return false;
        }
    }
    if (s.writesLines)
        s.out = std::make_unique<Output>(s.toFile ? false : s.stdoutClosed, s.stdoutIsTerminal,
                                         s.toFile ? s.file.Stream() : stdout);
    s.began = std::chrono::steady_clock::now();
    if (s.out != nullptr && !s.out->Write(s.lines.Header())) {
        s.status = s.OutputFailed();
        return false;
    }
    return true;
}

bool RunOutput::Add(std::int64_t steps, std::string_view lines) {
    State& s = *state_;
    s.steps += steps;
    s.progress.Update(s.steps);
    if (lines.empty() || s.out == nullptr) return true;
    // Sharing the terminal with the bar: wipe it first, the next step draws it again.
    if (s.stdoutIsTerminal) s.progress.Clear();
    return s.out->Write(lines);
}

bool RunOutput::Add(const StepResult& r) {
    State& s = *state_;
    s.line.clear();
    s.lines.Append(r, s.line);
    return Add(1, s.line);
}

const StepLines& RunOutput::Lines() const { return state_->lines; }
std::int64_t RunOutput::Steps() const { return state_->steps; }
int RunOutput::Status() const { return state_->status; }
std::string RunOutput::WritePath() const { return state_->file.WritePath(); }

int RunOutput::Failed(const Failure& failure) {
    State& s = *state_;
    // No line after the failure. Each line goes to the stream in one write, so flushing puts
    // out whole lines only.
    s.progress.Clear();
    if (s.out != nullptr) s.out->Finish();
    const bool replaces = s.file.ReplacesOnCommit();
    s.file.Discard();
    std::fprintf(stderr, "%s: %s\n", s.settings.program, failure.what.c_str());
    if (replaces)
        std::fprintf(stderr, "%s: %s is left as it was\n", s.settings.program,
                     vcl::Quote(s.options.output).c_str());
    s.status = failure.status;
    return s.status;
}

bool RunOutput::ReaderGone() const { return state_->out != nullptr && state_->out->ReaderGone(); }

int RunOutput::Finish(int stoppedBy) {
    State& s = *state_;
    const Options& options = s.options;
    const char* program = s.settings.program;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - s.began).count();
    s.progress.Clear();
    if (s.out != nullptr && !s.out->Finish()) return s.status = s.OutputFailed();

    // A stop signal that came after the last step cut nothing short.
    const int signal = s.steps >= s.rangeSteps ? 0 : stoppedBy >= 0 ? stoppedBy : StopSignal();
    if (s.toFile) {
        std::string problem;
        if (signal == 0 && !s.file.Commit(problem)) {
            std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
            return s.status = kWriteFailed;
        }
        if (signal != 0 && s.file.ReplacesOnCommit()) {
            s.file.Discard();
            std::fprintf(stderr, "%s: %s is left as it was (the run did not end)\n", program,
                         vcl::Quote(options.output).c_str());
        }
    }
    const std::int64_t lastStep = LastStepOf(options.rows);
    const bool wholeRun = options.firstStep == 1 && options.lastStep == lastStep;
    std::string notes;
    if (lastStep == 0) notes = " (the window fills at row 50)";
    else if (!wholeRun)
        notes = " (steps " + std::to_string(options.firstStep) + " to " +
                std::to_string(options.lastStep) + ")";
    notes += s.settings.summaryNotes;
    if (signal != 0)
        notes += std::string(" (stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")";
    const double rate = s.steps > 0 && seconds > 0 ? s.steps / seconds : 0.0;
    std::fprintf(stderr,
                 "%s: %lld rows, %lld compute steps%s, %.3f s, %.1f steps/s, peak memory %ld KiB\n",
                 program, static_cast<long long>(options.rows), static_cast<long long>(s.steps),
                 notes.c_str(), seconds, rate, PeakResidentKiB());
    // After a stop signal: as the shell reports a process the signal ended, 128 + its number.
    s.status = signal != 0 ? 128 + signal : 0;
    return s.status;
}

int RunSession(const Start& start, const SessionSettings& settings, int jobs,
               const StepSource& source) {
    RunOutput output(start, settings);
    if (!output.Open()) return output.Status();
    try {
        source([&](const StepResult& r) { return output.Add(r); }, &StopRequested());
    } catch (...) {
        return output.Failed(CurrentFailure(jobs, output.Steps()));
    }
    return output.Finish();
}
}  // namespace cli
