// The runner on several threads and over ranges of steps, on the real binary: the same bytes
// for every --jobs, ranges that concatenate to the whole run, memory that does not grow with
// --rows, and a stop signal that ends the run after whole lines with its documented status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/Session.h"
#include "tests/cli/Process.h"
#include "vcl/core/float80/Extended.h"

namespace {
// 951 steps: a multiple of no chunk size (odd, and not of 3 chunks of 16 either).
const std::string kRows = "1000";
constexpr std::int64_t kSteps = 951;

struct Variant {
    const char* format;
    const char* every;
};
const Variant kVariants[] = {{"text", "1"}, {"csv", "1"}, {"text", "7"}, {"csv", "7"}};

std::vector<std::string> Args(const Variant& v, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--rows", kRows, "--format", v.format, "--every", v.every};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string Output(const std::vector<std::string>& args) {
    const testsupport::runner::Finished f = testsupport::runner::Run(
        testsupport::runner::Launch{.args = args, .env = {{"LC_ALL", "C"}}});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    return f.out;
}

TEST(ParallelRunner, SameBytesForEveryJobsCount) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.format) + " --every " + v.every);
        const std::string one = Output(Args(v, {"--jobs", "1"}));
        EXPECT_EQ(testsupport::runner::Lines(one).size(),
                  (std::string(v.format) == "csv" ? 1u : 0u) +
                      (std::string(v.every) == "1" ? 951u : 1u + 951u / 7u + 1u));
        for (const char* jobs : {"2", "3", "7"})
            EXPECT_TRUE(Output(Args(v, {"--jobs", jobs})) == one) << "--jobs " << jobs;
    }
}

// What a range prints: the whole run's lines of its steps, and the csv header when it starts
// the run.
std::string Expected(const std::string& whole, bool csv, std::int64_t first, std::int64_t last) {
    std::string expected;
    for (const std::string& line : testsupport::runner::Lines(whole)) {
        if (line.rfind("step,", 0) == 0) {
            if (first == 1) expected += line + "\n";
            continue;
        }
        const std::int64_t step = std::atoll(line.c_str());
        if (step >= first && step <= last) expected += line + "\n";
    }
    EXPECT_TRUE(!csv || whole.rfind("step,", 0) == 0);
    return expected;
}

TEST(ParallelRunner, RangesPrintTheWholeRunsLinesAndConcatenateToIt) {
    struct Range {
        std::int64_t first;
        std::int64_t last;
        bool part = false;  // one of three that make the whole run
    };
    const Range ranges[] = {
        {1, 1},            // the first step only
        {kSteps, kSteps},  // the last step only
        {300, 420},        // the middle
        {497, 497},        // one step, a multiple of 7
        {500, 500},        // one step that --every 7 does not print: nothing
        {1, 317, true},    // the whole run in three
        {318, 634, true}, {635, kSteps, true},
    };
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.format) + " --every " + v.every);
        const bool csv = std::string(v.format) == "csv";
        const std::string whole = Output(Args(v, {"--jobs", "3"}));
        std::string concatenated;
        for (const Range& r : ranges) {
            const std::string part =
                Output(Args(v, {"--jobs", "3", "--first-step", std::to_string(r.first),
                                "--last-step", std::to_string(r.last)}));
            EXPECT_EQ(part, Expected(whole, csv, r.first, r.last))
                << "steps " << r.first << " to " << r.last;
            if (r.part) concatenated += part;
        }
        EXPECT_TRUE(concatenated == whole) << "the three parts differ from the whole run";
        // The defaults of the ends are the run's first and last step.
        EXPECT_TRUE(Output(Args(v, {"--last-step", "317"})) +
                        Output(Args(v, {"--first-step", "318"})) ==
                    whole);
    }
}

// The portable arithmetic writes the x87 run's bytes, on one thread and on several, whole and
// in a range, in both formats and with --every.
TEST(ParallelRunner, PortableArithmeticWritesTheX87sBytes) {
    // Elsewhere the whole run is compared with the x86-64 runner's (FullRun.*).
    if (!vcl::kHasX87) GTEST_SKIP() << "no x87 unit on this processor";
    for (const Variant& v : {Variant{"csv", "1"}, Variant{"text", "7"}}) {
        SCOPED_TRACE(std::string(v.format) + " --every " + v.every);
        const std::string x87 = Output(Args(v, {"--jobs", "3", "--arithmetic", "x87"}));
        for (const char* jobs : {"1", "4"})
            EXPECT_TRUE(Output(Args(v, {"--jobs", jobs, "--arithmetic", "portable"})) == x87)
                << "--jobs " << jobs;
        EXPECT_EQ(Output(Args(v, {"--arithmetic", "portable", "--first-step", "300", "--last-step",
                                  "420"})),
                  Expected(x87, std::string(v.format) == "csv", 300, 420));
    }
}

long PeakKiB(const std::string& summary) {
    const auto at = summary.find("peak memory ");
    return at == std::string::npos ? -1 : std::atol(summary.c_str() + at + 12);
}

// The longest run the runner takes, its last thousand steps: the row table covers a chunk,
// not the run (a table for 10^9 rows would take 8 GB), and a step count past 2^31 - 1 rows is
// no problem. The same run of 10000 rows takes as much.
TEST(ParallelRunner, MemoryDoesNotGrowWithRows) {
    const testsupport::runner::Finished far = testsupport::runner::Run(
        {"--rows", "1000000000", "--first-step", "999999000", "--jobs", "2", "--quiet"});
    ASSERT_EQ(far.exitCode, 0) << far.err;
    EXPECT_EQ(far.err.rfind("streamdet-cli: 1000000000 rows, 952 compute steps (steps 999999000 "
                            "to 999999951), ",
                            0),
              0u)
        << far.err;
    const testsupport::runner::Finished near = testsupport::runner::Run(
        {"--rows", "10000", "--first-step", "8999", "--jobs", "2", "--quiet"});
    ASSERT_EQ(near.exitCode, 0) << near.err;
    EXPECT_GT(PeakKiB(far.err), 0) << far.err;
    EXPECT_LT(PeakKiB(far.err), PeakKiB(near.err) + 1024) << far.err << near.err;
}

// A long run on threads, stopped once lines are coming: what it wrote is the run's first
// lines, whole, with nothing after a gap; the summary says why it ended; the status is
// 128 + the signal.
TEST(ParallelRunner, StopSignalEndsTheRunAfterWholeLines) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "a Unix signal to Wine does not reach a Windows program with no console";
    for (const auto& [signal, name, status] :
         {std::tuple{SIGINT, "SIGINT", 130}, std::tuple{SIGTERM, "SIGTERM", 143}}) {
        SCOPED_TRACE(name);
        char path[] = "/tmp/streamdet-cli-stop-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        testsupport::runner::Finished f;
        {
            testsupport::runner::Child child(testsupport::runner::Launch{
                .args = {"--rows", "1000000", "--format", "csv", "--jobs", "3"},
                .out = testsupport::Stream::File(path)});
            // The first block of lines has reached the file: the run is well under way.
            struct stat st {};
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (stat(path, &st) == 0 && st.st_size == 0 &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GT(st.st_size, 0) << "no output in 60 s";
            child.Signal(signal);
            f = child.Wait();
        }
        const std::string out = testsupport::runner::Slurp(path);
        std::remove(path);
        EXPECT_EQ(f.exitCode, status) << f.err;
        EXPECT_NE(f.err.find(std::string(" (stopped by ") + name + "), "), std::string::npos)
            << f.err;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n') << "a line cut off";
        const auto lines = testsupport::runner::Lines(out);
        const std::int64_t steps = static_cast<std::int64_t>(lines.size()) - 1;
        ASSERT_GT(steps, 0);
        ASSERT_LT(steps, 1000000 - 49) << "the run was not stopped";
        // The same steps computed as a range of their own: bit for bit the same lines.
        EXPECT_TRUE(out == Output({"--rows", "1000000", "--format", "csv", "--last-step",
                                   std::to_string(steps)}))
            << steps << " steps";
    }
}

// A signal while the output waits for a slow reader: the pipe is full and a block of lines
// larger than the pipe is half out. The signal is handled before the reader comes back: what
// the reader then gets ends at a line end (with the line a write was cutting finished), and
// the summary counts those steps. A reader that never comes back does not turn the stopped
// run into success.
TEST(ParallelRunner, StopSignalWithASlowReaderEndsAtALineEnd) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "a Unix signal to Wine does not reach a Windows program with no console";
    if (testsupport::runner::RunnerIsEmulated())
        GTEST_SKIP() << "the signal handlers the process shows are the emulator's (qemu-user)";
    struct Case {
        int signal;
        const char* name;
        int status;
        bool readerComesBack;
    };
    const Case cases[] = {{SIGHUP, "SIGHUP", 129, true},
                          {SIGTERM, "SIGTERM", 143, true},
                          {SIGINT, "SIGINT", 130, true},
                          {SIGTERM, "SIGTERM", 143, false},
                          {SIGINT, "SIGINT", 130, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.readerComesBack ? ", reader back" : ", reader gone"));
        int fds[2];
        // Close-on-exec: the runner must hold no end but its standard output.
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        testsupport::runner::Child child(testsupport::runner::Launch{
            .args = {"--rows", "200049", "--format", "csv", "--jobs", "3"},
            .env = {{"LC_ALL", "C"}},
            .out = testsupport::Stream::Descriptor(fds[1])});
        close(fds[1]);
        const auto bytesInPipe = [&] {
            int n = 0;
            return ioctl(fds[0], FIONREAD, &n) == 0 ? n : -1;
        };
        // Full for the writer, whose pieces end at line ends: less than a piece free.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return bytesInPipe() > 65536 - PIPE_BUF; },
                                           std::chrono::seconds(60)))
            << "the pipe never filled";
        ASSERT_TRUE(testsupport::CatchesSignal(child.Pid(), c.signal));
        ASSERT_TRUE(child.Signal(c.signal));
        // Handled: the handler is caught once, so it is no longer in place (or, uncaught,
        // the signal ended the runner).
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return !testsupport::CatchesSignal(child.Pid(), c.signal); },
            std::chrono::seconds(60)));
        std::string out;
        if (c.readerComesBack) {
            char buffer[1 << 16];
            for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
                out.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        const testsupport::runner::Finished f = child.Wait();
        EXPECT_EQ(f.exitCode, c.status) << f.err;
        EXPECT_NE(f.err.find(std::string(" (stopped by ") + c.name + "), "), std::string::npos)
            << f.err;
        if (!c.readerComesBack) continue;
        ASSERT_GT(out.size(), 65536u - PIPE_BUF);
        EXPECT_EQ(out.back(), '\n') << "a line cut off";
        const std::int64_t steps =
            static_cast<std::int64_t>(testsupport::runner::Lines(out).size()) - 1;
        EXPECT_NE(f.err.find(", " + std::to_string(steps) + " compute steps (stopped"),
                  std::string::npos)
            << steps << " steps written: " << f.err;
        EXPECT_TRUE(out == Output({"--rows", "200049", "--format", "csv", "--last-step",
                                   std::to_string(steps)}))
            << steps << " steps";
    }
}

#if defined(__linux__)
// In this process (forked), on the runner's own output: lines a stop signal dropped because the
// reader did not take them at once are a gap, and no line after them goes out, even once the
// reader takes lines again before the run ends (mpirun reading rank 0's lines again after a
// pause, rank 0 still writing the blocks that came in meanwhile).
void WriteOnAfterADroppedStretch() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETPIPE_SZ, 4096) < 0 ||
        dup2(fds[1], STDOUT_FILENO) < 0)
        _exit(2);
    close(fds[1]);
    cli::SessionSettings settings;
    settings.linePieceBytes = 4096;
    char program[] = "streamdet-cli";
    char* argv[] = {program, nullptr};
    const cli::Start start = cli::StartSession(1, argv, settings);
    cli::RunOutput output(start, settings);
    if (!output.Open()) _exit(2);
    // The reader away: the pipe full.
    fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    while (write(STDOUT_FILENO, "-\n", 2) == 2) {
    }
    fcntl(STDOUT_FILENO, F_SETFL, 0);
    raise(SIGTERM);  // caught: the run is to stop, the waiting writer woken
    std::string dropped;
    while (dropped.size() < 70000) dropped += "dropped\n";
    output.Add(1, dropped);
    // The reader back: everything in the pipe taken.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char buffer[8192];
    while (read(fds[0], buffer, sizeof buffer) > 0) {
    }
    output.Add(1, "after the gap\n");
    output.Finish();
    std::string after;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        after.append(buffer, static_cast<std::size_t>(n));
    std::fprintf(stderr, "written after the gap: %zu bytes\n", after.size());
    _exit(after.empty() ? 0 : 1);
}

TEST(RunnerOutput, NoLineGoesOutAfterLinesAStopDropped) {
    // The summary counts the steps written whole: none.
    EXPECT_EXIT(WriteOnAfterADroppedStretch(), ::testing::ExitedWithCode(0),
                " 0 compute steps \\(stopped by SIGTERM\\)[^\n]*\nwritten after the gap: 0 bytes");
}
#endif

// The peak memory is the runner's own: started from a process holding far more (Linux keeps
// the larger figure of getrusage across exec), it reports what a run of 60 rows takes.
TEST(ParallelRunner, PeakMemoryIsTheRunnersOwn) {
    constexpr std::size_t kHeld = std::size_t{256} << 20;
    const std::unique_ptr<char[]> held(new char[kHeld]);
    std::memset(held.get(), 1, kHeld);  // resident, not just reserved
    const testsupport::runner::Finished f = testsupport::runner::Run({"--rows", "60", "--quiet"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_GT(PeakKiB(f.err), 0) << f.err;
    EXPECT_LT(PeakKiB(f.err), 64 * 1024) << f.err;
    EXPECT_EQ(held[kHeld - 1], 1);
}

// Under an address-space limit that leaves no room for an allocator arena per thread, a run on
// threads runs as it does without one (it used to retry the arenas on every allocation, and
// took minutes: 3 s for 2000 steps); the test's time limit is only there to end it if it crawls.
TEST(ParallelRunner, AddressSpaceLimitDoesNotSlowThreads) {
    if (const std::string why = testsupport::runner::WhyNoAddressSpaceLimit(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::runner::Launch launch{
        .args = {"-c", "ulimit -v 120000 && exec \"$0\" \"$@\"", testsupport::runner::RunnerPath(),
                 "--rows", "50049", "--jobs", "3", "--quiet"},
        .env = {{"LC_ALL", "C"}}};
    launch.program = "/bin/sh";
    const testsupport::runner::Finished f =
        testsupport::runner::Child(launch).Wait(std::chrono::seconds(120));
    ASSERT_FALSE(f.timedOut) << "still running after 120 s";
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.err.rfind("streamdet-cli: 50049 rows, 50000 compute steps, ", 0), 0u) << f.err;
}
}  // namespace
