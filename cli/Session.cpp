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
#include <vector>

#include "cli/Format.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/StopSignals.h"
#include "cli/platform/Platform.h"
#include "stream/Chunks.h"
#include "vcl/core/Precision.h"
#include "vcl/core/Quote.h"
#include "vcl/core/StandardDescriptors.h"
#include "vcl/core/UserDecimalSeparator.h"

namespace cli {
namespace {
// Standard output (or the --output file) with its failure kept: a write error ends the run. A
// closed pipe (EPIPE, with SIGPIPE ignored) is the reader's choice and ends it quietly; anything
// else (a full disk) is reported. Standard output closed at the start (now /dev/null) fails the
// first write, as the closed descriptor itself would have.
class Output {
public:
    // Lines to a terminal go out each as it comes, elsewhere gathered into blocks of at least
    // kBlock bytes. What holds: after a stop signal or a write error the output ends at a line
    // end unless the system failed a write part-way through a line (a full disk); a process
    // killed from outside (SIGKILL) may leave any part of a block.
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    // `fd`: the --output place's descriptor instead of standard output (`mayBlock` as
    // OutputPlace says). `pieceBytes` > 0: every write at most that many bytes and ending at a
    // line end (a longer line alone, whole), so that a reader which takes that many at a time
    // and may be ended between two reads (mpirun's forwarding) has whole lines.
    Output(bool closed, bool lineByLine, int fd = -1, bool mayBlock = false,
           std::size_t pieceBytes = 0)
        : closed_(closed),
          lineByLine_(lineByLine),
          fd_(fd),
          mayBlock_(mayBlock),
          pieceBytes_(pieceBytes) {
        if (fd_ < 0) std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    // One whole line (or the header); `steps` is how many steps of the range it completes.
    bool Write(std::string_view line, std::int64_t steps) {
        if (failed_) return false;
        // Lines a stop signal dropped are a gap: nothing after them goes out, even where the
        // reader takes lines again before the run ends.
        if (dropped_) return true;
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
            // the reader does not take at once is not written, nor anything after it.
            const bool atLineEnd = done == 0 || pending_[done - 1] == '\n';
            const bool finishingLine = !atLineEnd && StopSignalFlag().load();
            const std::size_t lineEnd = pending_.find('\n', done);
            std::size_t end =
                finishingLine && lineEnd != std::string::npos ? lineEnd + 1 : pending_.size();
            if (pieceBytes_ > 0 && end - done > pieceBytes_) {
                const std::size_t last = pending_.rfind('\n', done + pieceBytes_ - 1);
                end = last != std::string::npos && last >= done ? last + 1
                      : lineEnd != std::string::npos            ? lineEnd + 1
                                                                : end;
            }
            const long n = WriteSome(pending_.data() + done, end - done, !finishingLine);
            if (n < 0 && errno == EINTR) {
                if (atLineEnd && StopSignalFlag().load()) {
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
    // A file takes what it is given at once (a full disk refuses part of it); a pipe, FIFO or
    // terminal as standard output does.
    long WriteSome(const char* data, std::size_t size, bool wakeable) {
        if (fd_ < 0) return WriteSomeOfStandardOutput(data, size, wakeable);
        errno = 0;
        return WriteSomeTo(fd_, mayBlock_, data, size, wakeable);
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
    int fd_;
    bool mayBlock_;
    std::size_t pieceBytes_;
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
    WriteText(stderr, std::string(program) + ": write error on standard output" + after + ": " +
                          std::strerror(out.Error()) + "\n");
    return kWriteFailed;
}

// One line of the program's on standard error.
void Say(const char* program, const std::string& text) {
    WriteText(stderr, std::string(program) + ": " + text + "\n");
}
}  // namespace

Start StartSession(int argc, char** argv, const SessionSettings& settings) {
    Start start;
    // What --output /dev/fd/N may name: the descriptors given, before the process has its own.
    NoteInheritedDescriptors();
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

    // The arguments as UTF-8 (on Windows from the wide command line, converted strictly).
    std::vector<std::string> arguments;
    std::string problem;
    if (Utf8Arguments(argc, argv, arguments, problem)) {
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        start.parsed = ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
    } else {
        start.parsed.action = ParsedCommandLine::Action::Usage;
        start.parsed.problem = problem;
    }
    // Before any thread computes: every operation of the run uses the one chosen.
    dmatrix::arithmetic::Select(start.parsed.options.arithmetic);
    Output out(start.stdoutClosed, true);
    const char* program = settings.program;
    switch (start.parsed.action) {
        case ParsedCommandLine::Action::Usage:
            if (settings.speaks) WriteText(stderr, UsageError(program, start.parsed.problem));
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
            if (!start.parsed.mpiOption.empty() && !settings.acceptsMpiOptions) {
                if (settings.speaks)
                    WriteText(stderr, UsageError(program, "option '" + start.parsed.mpiOption +
                                                              "' is for streamdet-mpi"));
                start.exitStatus = kBadCommandLine;
                break;
            }
            CatchStopSignals();
            break;
    }
    return start;
}

std::string SeparatorOf(const Options& options) {
    return options.separator.empty() ? vcl::UserDecimalSeparator() : options.separator;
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
          linesToTerminal(!toFile && !settings.bufferOutput && IsTerminal(stdout)),
          stdoutClosed(start.stdoutClosed),
          lines(options, SeparatorOf(options)),
          rangeSteps(stream::RangeSteps(options.firstStep, options.lastStep)),
          progress(!options.quiet && IsTerminal(stderr), rangeSteps, settings.program) {}

    // The output failed: 0 quietly when the reader of a pipe (or a FIFO) went away, otherwise
    // 1 with the reason and how many steps are out whole (a --output file that replaces another
    // is removed instead).
    int OutputFailed() {
        const bool inPlace = !file.ReplacesOnCommit();
        file.Discard();
        if (!toFile || out->ReaderGone())
            return cli::OutputFailed(*out, settings.program, out->StepsWritten());
        const std::string after =
            inPlace ? " (" + std::to_string(out->StepsWritten()) + " compute steps written whole)"
                    : "";
        Say(settings.program, CannotWrite(options.output, std::strerror(out->Error())) + after);
        return kWriteFailed;
    }

    const Options& options;
    const SessionSettings& settings;
    const bool writesLines;
    const bool toFile;
    bool linesToTerminal;  // and so share it with the progress bar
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
            // Stopped while the open waited (a FIFO with no reader): a run of no steps.
            if (s.file.Stopped()) {
                Finish(StopSignal());
                return false;
            }
            Say(s.settings.program, problem);
            s.status = kWriteFailed;
            return false;
        }
        s.linesToTerminal = !s.settings.bufferOutput && s.file.IsTerminal();
    }
    if (s.writesLines)
        s.out = s.toFile ? std::make_unique<Output>(false, s.linesToTerminal, s.file.Descriptor(),
                                                    s.file.MayBlock())
                         : std::make_unique<Output>(s.stdoutClosed, s.linesToTerminal, -1, false,
                                                    s.settings.linePieceBytes);
    s.began = std::chrono::steady_clock::now();
    if (s.out != nullptr && !s.out->Write(s.lines.Header(), 0)) {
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
    if (s.linesToTerminal) s.progress.Clear();
    return s.out->Write(lines, s.steps);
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
    Say(s.settings.program, failure.what);
    if (replaces) Say(s.settings.program, vcl::QuotePath(s.options.output) + " is left as it was");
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
    const bool written = s.out == nullptr || s.out->Finish();
    const bool dropped = s.out != nullptr && s.out->DroppedLines();
    // A stop signal that came after the last step cut nothing short. A run it stopped did not
    // finish, also when its reader then went away.
    const int signal =
        s.steps < s.rangeSteps || dropped ? (stoppedBy >= 0 ? stoppedBy : StopSignal()) : 0;
    if (!written && !(s.out->ReaderGone() && signal != 0)) return s.status = s.OutputFailed();
    // Lines that waited for the reader when the signal came, or that it did not take, are not
    // counted.
    if (dropped || !written) s.steps = s.out->StepsWritten();
    if (s.toFile) {
        std::string problem;
        if (signal == 0 && !s.file.Commit(problem)) {
            Say(program, problem);
            return s.status = kWriteFailed;
        }
        if (signal != 0 && s.file.ReplacesOnCommit()) {
            s.file.Discard();
            Say(program,
                vcl::QuotePath(options.output) + " is left as it was (the run did not end)");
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
    if (signal != 0) notes += std::string(" (stopped by ") + StopSignalName(signal) + ")";
    const double rate = s.steps > 0 && seconds > 0 ? s.steps / seconds : 0.0;
    char figures[160];
    std::snprintf(figures, sizeof figures, ", %.3f s, %.1f steps/s, peak memory %ld KiB\n", seconds,
                  rate, PeakResidentKiB());
    WriteText(stderr, std::string(program) + ": " + std::to_string(options.rows) + " rows, " +
                          std::to_string(s.steps) + " compute steps" + notes + figures);
    // After a stop signal: as the shell reports a process the signal ended, 128 + its number.
    s.status = signal != 0 ? 128 + signal : 0;
    return s.status;
}

int RunSession(const Start& start, const SessionSettings& settings, int jobs,
               const StepSource& source) {
    RunOutput output(start, settings);
    if (!output.Open()) return output.Status();
    try {
        source([&](const StepResult& r) { return output.Add(r); }, &StopSignalFlag());
    } catch (...) {
        return output.Failed(CurrentFailure(jobs, output.Steps()));
    }
    return output.Finish();
}
}  // namespace cli
