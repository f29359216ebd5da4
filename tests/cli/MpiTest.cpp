// streamdet-mpi through the real mpirun, on this machine: its output is streamdet-cli's for any
// number of ranks, --jobs and CPU mask (a rank much slower than the others too), on standard
// output and in --output; a rank that dies,
// is signalled, stops answering or fails ends the whole job non-zero with no line after the
// gap; a bad command line on any rank is refused by every rank with one message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/cli/Process.h"
#include "tests/support/ChildProcess.h"

namespace {
using namespace std::chrono_literals;

// mpirun as these tests start it. Open MPI refuses to run as root unless told that it may
// (CI and containers run as root), and by default it starts no more ranks than this machine
// has cores (a CI machine may have two): neither switch is for users' command lines.
testsupport::Launch Mpi(int ranks, std::vector<std::string> args) {
    testsupport::Launch launch{.program = STREAMDET_MPI_PATH, .args = std::move(args)};
    launch.launcher = {"mpirun", "--oversubscribe", "-n", std::to_string(ranks)};
    if (geteuid() == 0) launch.launcher.insert(launch.launcher.begin() + 1, "--allow-run-as-root");
    // Open MPI's hwloc looks for GPUs on every X display it finds (its gl component connects to
    // :0, :1, ...): a display of the window suites' Xvfb that ends meanwhile ends a rank with
    // "XIO: fatal IO error", status 1. The tests' ranks need no GPU.
    launch.env = {
        {"LC_ALL", "C"}, {"OMPI_MCA_rmaps_base_oversubscribe", "1"}, {"HWLOC_COMPONENTS", "-gl"}};
#if defined(__SANITIZE_ADDRESS__)
    // Open MPI keeps what its plug-ins allocated to the end, and unloads the plug-ins first:
    // the leak report would be theirs, unsymbolised. Every other check stays on (the code
    // that is ours is the runner's, whose leaks its own suites check).
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
#endif
    return launch;
}

// One part of an MPMD job (mpirun -n A prog args : -n B prog args ...): its ranks, what runs
// before the program (taskset -c 0), and the program's arguments.
struct App {
    int ranks = 1;
    std::vector<std::string> prefix;
    std::vector<std::string> args;
};
testsupport::Launch MpiApps(const std::vector<App>& apps) {
    testsupport::Launch launch = Mpi(apps[0].ranks, {});
    std::vector<std::string> words;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (i > 0) words.insert(words.end(), {":", "-n", std::to_string(apps[i].ranks)});
        words.insert(words.end(), apps[i].prefix.begin(), apps[i].prefix.end());
        words.push_back(STREAMDET_MPI_PATH);
        words.insert(words.end(), apps[i].args.begin(), apps[i].args.end());
    }
    launch.program = words[0];
    launch.args.assign(words.begin() + 1, words.end());
    return launch;
}

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The lines of streamdet-mpi itself on standard error (mpirun and Open MPI add their own).
std::vector<std::string> OwnLines(const std::string& err) {
    std::vector<std::string> own;
    for (const std::string& line : testsupport::Lines(err))
        if (line.rfind("streamdet-mpi: ", 0) == 0) own.push_back(line);
    return own;
}

// A file of the test's own, removed at the end.
class ScratchFile {
public:
    ScratchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "streamdet-mpi-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        path_ = pattern;
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::uintmax_t Size() const {
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(path_, ignored);
        return ignored ? 0 : size;
    }

private:
    std::string path_;
};

// The files in `folder` whose names begin with `name`: the file itself and any temporary
// left beside it.
std::vector<std::string> FilesLike(const std::filesystem::path& folder, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(name, 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

// A folder of the test's own, removed with all it holds at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "streamdet-mpi-dir-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// --output in a folder of the test's own, holding a line before the job; a job that does not
// end well leaves that file as it was and nothing beside it.
class KeptOutput {
public:
    KeptOutput() { std::ofstream(file_) << "kept\n"; }
    const std::string& File() const { return file_; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    void ExpectLeftAsItWas(const std::string& said) const {
        EXPECT_EQ(testsupport::Slurp(file_), "kept\n") << said;
        EXPECT_THAT(FilesLike(folder_.Path(), "out.csv"), ::testing::ElementsAre("out.csv"))
            << said;
    }

private:
    ScratchFolder folder_;
    std::string file_ = (folder_.Path() / "out.csv").string();
};

// The process of rank `rank` among the children of mpirun `launcher`; 0 while there is none.
pid_t RankProcess(pid_t launcher, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the parent after the command's closing parenthesis.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        if (parent != launcher) continue;
        const std::string environment = testsupport::Slurp((entry.path() / "environ").string());
        std::size_t at = 0;
        for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
            if (environment.compare(at, end - at, wanted) == 0) return std::stoi(name);
    }
    return 0;
}

testsupport::Finished Runner(std::vector<std::string> args) {
    return testsupport::Run(
        {.program = STREAMDET_CLI_PATH, .args = std::move(args), .env = {{"LC_ALL", "C"}}});
}

// Runs of 1, 2 and 3 ranks: steps that no block size divides, --every, a range, both formats.
TEST(Mpi, OutputIsTheRunnersForAnyNumberOfRanks) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rows", "5049", "--format", "csv", "--jobs", "1"},
        {"--rows", "7000", "--every", "7", "--jobs", "2"},
        {"--rows", "9000", "--first-step", "1001", "--last-step", "5500", "--format", "csv",
         "--jobs", "1"},
    };
    for (const auto& args : cases) {
        const testsupport::Finished expected = Runner(args);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        for (const int ranks : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(ranks) + " ranks, " + args[1] + " rows, " + args.back() +
                         " jobs");
            testsupport::ChildProcess job(Mpi(ranks, args));
            const testsupport::Finished f = job.Wait(300s);
            ASSERT_FALSE(f.timedOut);
            EXPECT_EQ(f.exitCode, 0) << f.err;
            EXPECT_TRUE(f.out == expected.out) << "the output differs from streamdet-cli's";
            EXPECT_THAT(f.err, ::testing::ContainsRegex(
                                   "^streamdet-mpi: [0-9]+ rows, [0-9]+ compute steps.* on " +
                                   std::to_string(ranks) + " ranks?, "));
            // Every rank writing its own lines into the file: the same bytes.
            const ScratchFile file;
            testsupport::ChildProcess intoFile(Mpi(ranks, Plus(args, {"--output", file.Path()})));
            const testsupport::Finished g = intoFile.Wait(300s);
            ASSERT_FALSE(g.timedOut);
            EXPECT_EQ(g.exitCode, 0) << g.err;
            EXPECT_EQ(g.out, "");
            EXPECT_TRUE(testsupport::Slurp(file.Path()) == expected.out)
                << "the --output file differs from streamdet-cli's output";
        }
    }
}

// A rank killed in the middle of a run: the job ends, non-zero, within seconds, and what came
// out is the run's own output up to some step, with nothing after the gap. (mpirun ends rank 0
// while it forwards its output: the last line may be cut short, never followed by another.)
TEST(Mpi, ARankThatDiesEndsTheJobWithNoLineAfterTheGap) {
    const std::vector<std::string> args = {"--rows", "40000", "--format", "csv", "--jobs", "1"};
    const testsupport::Finished whole = Runner({"--rows", "40000", "--format", "csv"});
    ASSERT_EQ(whole.exitCode, 0);
    const ScratchFile out;
    testsupport::Launch launch = Mpi(3, args);
    launch.out = testsupport::Stream::File(out.Path());
    testsupport::ChildProcess job(launch);
    // Rank 2's process: a child of mpirun whose environment names that rank.
    pid_t victim = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (victim = RankProcess(job.Pid(), 2)) > 0; }, 30s))
        << "rank 2 never started";
    // Into the run: its first lines are out.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return out.Size() > 0; }, 60s))
        << "no line came within 60 s";
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    const testsupport::Finished f = job.Wait(30s);
    ASSERT_FALSE(f.timedOut) << "the job did not end after a rank died";
    EXPECT_NE(f.exitCode, 0);
    const std::string written = testsupport::Slurp(out.Path());
    EXPECT_LT(written.size(), whole.out.size());
    EXPECT_EQ(whole.out.compare(0, written.size(), written), 0) << "not the run's own lines";
    EXPECT_THAT(f.err, ::testing::HasSubstr("rank 2"));
}

// A rank whose allocation fails ends the whole job: non-zero, a message that names the rank,
// and the run's own output up to some step.
TEST(Mpi, ARankThatRunsOutOfMemoryEndsTheJob) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the preloaded allocator would stand in for AddressSanitizer's";
#endif
    const std::vector<std::string> args = {"--rows", "8000", "--format", "csv", "--jobs", "1"};
    const testsupport::Finished whole = Runner({"--rows", "8000", "--format", "csv"});
    testsupport::Launch launch = Mpi(3, args);
    // Rank 1 fails at its first row, before it hands over a step.
    launch.env["LD_PRELOAD"] = STREAMDET_FAILING_ALLOCATION_PRELOAD;
    launch.env["STREAMDET_FAIL_NEW_ARRAY"] = "1";
    launch.env["STREAMDET_FAIL_IN_RANK"] = "1";
    testsupport::ChildProcess job(launch);
    const testsupport::Finished f = job.Wait(60s);
    ASSERT_FALSE(f.timedOut);
    EXPECT_EQ(f.exitCode, 3) << f.err;
    EXPECT_THAT(f.err, ::testing::HasSubstr("streamdet-mpi: rank 1: out of memory"));
    EXPECT_EQ(whole.out.compare(0, f.out.size(), f.out), 0) << "not the run's own lines";
}

// Every rank refuses a bad command line with 2 and nothing on standard output, whichever
// rank it is given to; the reason is said once, by rank 0. A run other than rank 0's on one
// rank (only --jobs may differ) is refused alike, not computed with a mix of options.
TEST(Mpi, ABadCommandLineOnAnyRankIsRefusedByEveryRankWithOneMessage) {
    const std::vector<std::string> run = {"--rows", "3000"};
    const std::vector<std::pair<testsupport::Launch, std::string>> cases = {
        {Mpi(3, {"--jobs", "0"}), "streamdet-mpi: --jobs: 0 is out of range (1 to 1024)"},
        {MpiApps({{2, {}, run}, {1, {}, Plus(run, {"--jobs", "0"})}}),
         "streamdet-mpi: rank 2: --jobs: 0 is out of range (1 to 1024)"},
        {MpiApps({{1, {}, run}, {2, {}, {"--rows", "3001"}}}),
         "streamdet-mpi: rank 1 was given another run than rank 0 (only --jobs may differ "
         "between ranks)"},
    };
    for (const auto& [launch, message] : cases) {
        SCOPED_TRACE(message);
        testsupport::ChildProcess job(launch);
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 2) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_THAT(OwnLines(f.err), ::testing::ElementsAre(message)) << f.err;
        const std::string hint = "\nTry 'streamdet-mpi --help' for more information.\n";
        const std::size_t at = f.err.find(hint);
        EXPECT_NE(at, std::string::npos) << f.err;
        EXPECT_EQ(f.err.find(hint, at + 1), std::string::npos) << "said twice: " << f.err;
    }
}

// Ranks with other thread counts, given or taken from their CPU masks: one block size for
// all, and the output is the runner's.
TEST(Mpi, RanksWithOtherThreadCountsGiveTheRunnersOutput) {
    const std::vector<std::string> run = {"--rows", "20049", "--format", "csv"};
    const testsupport::Finished expected = Runner(run);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const std::vector<std::vector<App>> cases = {
        {{1, {}, Plus(run, {"--jobs", "1"})}, {1, {}, Plus(run, {"--jobs", "2"})}},
        {{1, {}, Plus(run, {"--jobs", "3"})}, {2, {"taskset", "-c", "0"}, run}},
    };
    for (const auto& apps : cases) {
        SCOPED_TRACE(apps[1].prefix.empty() ? "--jobs 1 and 2" : "--jobs 3 and one CPU");
        testsupport::ChildProcess job(MpiApps(apps));
        const testsupport::Finished f = job.Wait(120s);
        ASSERT_FALSE(f.timedOut);
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_TRUE(f.out == expected.out) << "the output differs from streamdet-cli's";
    }
}

// A rank much slower than its threads say (four threads on one CPU beside ranks on all of
// them), rank 0 or another: it takes fewer blocks, and the output is still the runner's, on
// standard output and in --output.
TEST(Mpi, AMuchSlowerRankLeavesTheOutputTheRunners) {
    const std::vector<std::string> run = {"--rows", "20049", "--format", "csv"};
    const testsupport::Finished expected = Runner(run);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const std::vector<std::string> oneCpu = {"taskset", "-c", "0"};
    const std::vector<std::pair<const char*, std::vector<App>>> cases = {
        {"rank 0 slow",
         {{1, oneCpu, Plus(run, {"--jobs", "4"})}, {1, {}, Plus(run, {"--jobs", "3"})}}},
        {"rank 1 slow",
         {{1, {}, Plus(run, {"--jobs", "3"})},
          {1, oneCpu, Plus(run, {"--jobs", "4"})},
          {1, {}, Plus(run, {"--jobs", "2"})}}},
    };
    for (const auto& [name, apps] : cases) {
        SCOPED_TRACE(name);
        testsupport::ChildProcess job(MpiApps(apps));
        const testsupport::Finished f = job.Wait(120s);
        ASSERT_FALSE(f.timedOut);
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_TRUE(f.out == expected.out) << "the output differs from streamdet-cli's";

        const ScratchFile file;
        std::vector<App> intoFile = apps;
        for (App& app : intoFile) app.args = Plus(app.args, {"--output", file.Path()});
        testsupport::ChildProcess fileJob(MpiApps(intoFile));
        const testsupport::Finished g = fileJob.Wait(120s);
        ASSERT_FALSE(g.timedOut);
        EXPECT_EQ(g.exitCode, 0) << g.err;
        EXPECT_TRUE(testsupport::Slurp(file.Path()) == expected.out)
            << "the --output file differs from streamdet-cli's output";
    }
}

// Starts a long job of 3 ranks with its output into `out`; returns once lines are coming.
void StartLongJob(std::unique_ptr<testsupport::ChildProcess>& job, const ScratchFile& out,
                  const std::vector<std::string>& more = {}) {
    testsupport::Launch launch =
        Mpi(3, Plus({"--rows", "1000000", "--format", "csv", "--jobs", "1"}, more));
    launch.out = testsupport::Stream::File(out.Path());
    job = std::make_unique<testsupport::ChildProcess>(launch);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return out.Size() > 0; }, 60s)) << "no output";
}

// What a stopped job wrote: the run's first lines, whole, nothing after a gap.
void ExpectTheRunsFirstLines(const std::string& out) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "a line cut off";
    const std::int64_t steps = static_cast<std::int64_t>(testsupport::Lines(out).size()) - 1;
    ASSERT_GT(steps, 0);
    const testsupport::Finished same =
        Runner({"--rows", "1000000", "--format", "csv", "--last-step", std::to_string(steps)});
    EXPECT_TRUE(out == same.out) << "not the run's first " << steps << " lines";
}

// SIGINT or SIGTERM to any one rank ends every rank after whole lines: the run's first
// lines, whole, the rank and the signal named, and the status 128 + the signal.
TEST(Mpi, ASignalToAnyRankEndsTheJobAfterWholeLines) {
    const std::vector<std::tuple<int, int, const char*>> cases = {
        {1, SIGTERM, "SIGTERM"}, {2, SIGINT, "SIGINT"}, {0, SIGTERM, "SIGTERM"}};
    for (const auto& [rank, signal, name] : cases) {
        SCOPED_TRACE("rank " + std::to_string(rank) + ", " + name);
        const ScratchFile out;
        std::unique_ptr<testsupport::ChildProcess> job;
        StartLongJob(job, out);
        const pid_t victim = RankProcess(job->Pid(), rank);
        ASSERT_GT(victim, 0);
        ASSERT_EQ(kill(victim, signal), 0);
        const testsupport::Finished f = job->Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job did not end after a signal to rank " << rank;
        EXPECT_EQ(f.exitCode, 128 + signal) << f.err;
        EXPECT_THAT(f.err, ::testing::HasSubstr("streamdet-mpi: rank " + std::to_string(rank) +
                                                ": stopped by " + name));
        EXPECT_THAT(f.err, ::testing::HasSubstr(std::string("(stopped by ") + name + ")"));
        ExpectTheRunsFirstLines(testsupport::Slurp(out.Path()));
    }
}

// Whether the main thread of process `pid` waits to write its standard output (in write, or
// in poll for room in it with no time limit), as /proc says.
bool WaitsToWriteStandardOutput(pid_t pid) {
    std::istringstream call(testsupport::Slurp("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string first;
    std::string second;
    std::string third;
    call >> number >> first >> second >> third;
    // poll's time limit is an int: -1 shows as its 32 bits or as their sign extension.
    return (number == SYS_write && first == "0x1") ||
           (number == SYS_poll && (third == "0xffffffff" || third == "0xffffffffffffffff"));
}

// A stop while rank 0 waits for mpirun to take its lines (mpirun behind, here held stopped
// until rank 0 fills what the forwarding holds), mpirun reading again at once: what rank 0 did
// not hand over when the signal came is dropped, and so is every line after it, though mpirun
// reads them again before rank 0 ends. The run's first lines, whole, nothing after the gap.
TEST(Mpi, AStopWhileMpirunIsBehindLeavesNoLineAfterTheGap) {
    for (const int signal : {SIGTERM, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const ScratchFile out;
        std::unique_ptr<testsupport::ChildProcess> job;
        StartLongJob(job, out);
        const pid_t rank0 = RankProcess(job->Pid(), 0);
        ASSERT_GT(rank0, 0);
        ASSERT_EQ(kill(job->Pid(), SIGSTOP), 0);
        const bool waits =
            testsupport::WaitUntil([&] { return WaitsToWriteStandardOutput(rank0); }, 60s);
        ASSERT_EQ(kill(rank0, signal), 0);
        ASSERT_EQ(kill(job->Pid(), SIGCONT), 0);
        ASSERT_TRUE(waits) << "rank 0 never waited for mpirun within 60 s";
        const testsupport::Finished f = job->Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job did not end after a signal to rank 0";
        EXPECT_EQ(f.exitCode, 128 + signal) << f.err;
        ExpectTheRunsFirstLines(testsupport::Slurp(out.Path()));
    }
}

// Every rank process of mpirun `launcher` (its children), found once rank `ranks` - 1 is.
std::vector<pid_t> RankProcesses(pid_t launcher, int ranks) {
    std::vector<pid_t> all;
    for (int rank = 0; rank < ranks; ++rank) all.push_back(RankProcess(launcher, rank));
    return all;
}

// SIGINT, SIGTERM or SIGHUP to mpirun itself, as a terminal's Ctrl-C, kill and a batch
// system's cancel send them: Open MPI 4.1 ends every rank with SIGTERM (SIGKILL a second
// later) and returns 1 whatever the ranks do. Every rank ends at once: a --output file that
// was there is left as it was, no temporary stays, one rank says it was stopped, and no
// process stays.
TEST(Mpi, ASignalToMpirunEndsTheJobAndLeavesTheOutputFileAsItWas) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const ScratchFolder folder;
        const std::string file = (folder.Path() / "out.csv").string();
        { std::ofstream(file) << "kept\n"; }
        testsupport::ChildProcess job(
            Mpi(3, {"--rows", "1000000", "--format", "csv", "--jobs", "1", "--output", file}));
        // Into the run: lines in the temporary beside the file.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                for (const std::string& name : FilesLike(folder.Path(), "out.csv.")) {
                    std::error_code ignored;
                    if (std::filesystem::file_size(folder.Path() / name, ignored) > 0) return true;
                }
                return false;
            },
            60s))
            << "no lines came into the temporary within 60 s";
        const std::vector<pid_t> ranks = RankProcesses(job.Pid(), 3);
        ASSERT_EQ(kill(job.Pid(), signal), 0);
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job did not end after a signal to mpirun";
        EXPECT_NE(f.exitCode, 0);
        EXPECT_THAT(f.err, ::testing::ContainsRegex("streamdet-mpi: rank [0-9]: stopped by SIG"));
        EXPECT_EQ(testsupport::Slurp(file), "kept\n");
        EXPECT_THAT(FilesLike(folder.Path(), "out.csv"), ::testing::ElementsAre("out.csv"));
        for (const pid_t process : ranks)
            EXPECT_TRUE(testsupport::WaitUntil([&] { return kill(process, 0) != 0; }, 30s))
                << "a rank outlived its job by 30 s";
    }
}

// A rank held (SIGSTOP) for longer than --rank-timeout, but let go before the others' patience
// with it ends: the words its peers sent meanwhile wait unread, they were never silent, so once
// it runs again it blames no one, and the job ends with the runner's bytes and no message.
TEST(Mpi, ARankHeldLongerThanTheTimeoutBlamesNoOneOnceItRunsAgain) {
    const std::vector<std::string> run = {"--rows", "200000", "--every", "100", "--format", "csv"};
    const ScratchFile out;
    // A limit of 8 s: rank 0 says it is alive every 2 s, rank 1 waits 12 s for it; held 9 s,
    // rank 0 has not heard the others for 9 s or more, rank 1 has not heard rank 0 for 11 s
    // at most.
    testsupport::Launch launch = Mpi(3, Plus(run, {"--jobs", "1", "--rank-timeout", "8"}));
    launch.out = testsupport::Stream::File(out.Path());
    testsupport::ChildProcess job(launch);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return out.Size() > 0; }, 60s)) << "no output";
    const pid_t rankZero = RankProcess(job.Pid(), 0);
    ASSERT_GT(rankZero, 0);
    ASSERT_EQ(kill(rankZero, SIGSTOP), 0);
    std::this_thread::sleep_for(9s);
    ASSERT_EQ(kill(rankZero, SIGCONT), 0);
    const testsupport::Finished f = job.Wait(300s);
    ASSERT_FALSE(f.timedOut) << "the job did not end";
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_THAT(OwnLines(f.err), ::testing::ElementsAre(::testing::HasSubstr(
                                     " compute steps on 3 ranks")))  // the summary alone
        << f.err;
    EXPECT_EQ(testsupport::Slurp(out.Path()), Runner(run).out);
}

// A rank that stops answering (SIGSTOP), rank 0 or another: with --rank-timeout the job
// ends, status 4, with one message naming the rank that did not answer, and no process stays.
TEST(Mpi, AStoppedRankEndsTheJobAfterTheRankTimeout) {
    for (const int rank : {2, 0}) {
        SCOPED_TRACE("rank " + std::to_string(rank) + " stopped");
        const ScratchFile out;
        std::unique_ptr<testsupport::ChildProcess> job;
        StartLongJob(job, out, {"--rank-timeout", "2"});
        const std::vector<pid_t> ranks = RankProcesses(job->Pid(), 3);
        const pid_t victim = ranks[static_cast<std::size_t>(rank)];
        ASSERT_GT(victim, 0);
        ASSERT_EQ(kill(victim, SIGSTOP), 0);
        const testsupport::Finished f = job->Wait(90s);
        kill(victim, SIGCONT);  // whatever happened, nothing stays stopped
        ASSERT_FALSE(f.timedOut) << "the job hangs on a stopped rank";
        EXPECT_EQ(f.exitCode, 4) << f.err;
        EXPECT_THAT(OwnLines(f.err),
                    ::testing::ElementsAre(::testing::ContainsRegex(
                        "^streamdet-mpi: rank [0-9]: no answer from rank " + std::to_string(rank) +
                        " for [0-9.]+ s \\(--rank-timeout\\); ending the job$")))
            << f.err;
        for (const pid_t process : ranks)
            EXPECT_TRUE(testsupport::WaitUntil([&] { return kill(process, 0) != 0; }, 30s))
                << "a rank outlived its job by 30 s";
        const std::string written = testsupport::Slurp(out.Path());
        EXPECT_EQ(Runner({"--rows", "1000000", "--format", "csv", "--last-step", "1000"})
                      .out.compare(0, std::min<std::size_t>(written.size(), 1000), written, 0,
                                   std::min<std::size_t>(written.size(), 1000)),
                  0)
            << "not the run's own lines";
    }
}

// How many times the main thread of process `pid` was put on a CPU (the third field of its
// schedstat); -1 once it is gone.
long TimesOnACpu(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::istringstream in(testsupport::Slurp("/proc/" + id + "/task/" + id + "/schedstat"));
    long long onCpu = 0;
    long long waiting = 0;
    long times = -1;
    in >> onCpu >> waiting >> times;
    return times;
}

// Holds process `pid` stopped 19 parts of every 20 (190 ms of each 200 ms) while it lives: a
// rank 20 times slower than the others, whose main thread is silent 190 ms at a time. However
// busy the machine, every pause lasts until the main thread has been on a CPU twice (a whole
// turn of its loop, which says it is alive when that is due): the rank is slow, never held
// silent for longer than the stops, which is what a slow host is.
class Throttle {
public:
    explicit Throttle(pid_t pid)
        : thread_([this, pid] {
              while (!done_.load() && kill(pid, SIGSTOP) == 0) {
                  std::this_thread::sleep_for(190ms);
                  const long before = TimesOnACpu(pid);
                  kill(pid, SIGCONT);
                  std::this_thread::sleep_for(10ms);
                  for (long now = TimesOnACpu(pid); !done_.load() && now >= 0 && now < before + 2;
                       now = TimesOnACpu(pid))
                      std::this_thread::sleep_for(1ms);
              }
              kill(pid, SIGCONT);
          }) {}
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;
    ~Throttle() {
        done_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A rank 20 times slower than the others (the portable arithmetic, held stopped 95 % of the
// time), rank 0 or another, whose blocks each take longer than --rank-timeout: it is slow, not
// silent, and the job gives the runner's bytes.
TEST(Mpi, ARankTwentyTimesSlowerIsNotTakenForASilentOne) {
    const std::vector<std::string> run = {"--rows",         "5049", "--format",     "csv",
                                          "--jobs",         "1",    "--arithmetic", "portable",
                                          "--rank-timeout", "1"};
    const testsupport::Finished expected =
        Runner({"--rows", "5049", "--format", "csv", "--arithmetic", "portable"});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    // Rank 1 slow with the lines on standard output; rank 0 slow with every rank writing its
    // own into --output (the copies of its blocks that came second are forgotten there).
    for (const int rank : {1, 0}) {
        SCOPED_TRACE("rank " + std::to_string(rank) + " slow");
        const ScratchFile file;
        testsupport::ChildProcess job(
            Mpi(3, rank == 0 ? Plus(run, {"--output", file.Path()}) : run));
        pid_t slow = 0;
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return (slow = RankProcess(job.Pid(), rank)) > 0; }, 30s))
            << "rank " << rank << " never started";
        const Throttle throttle(slow);
        const testsupport::Finished f = job.Wait(300s);
        ASSERT_FALSE(f.timedOut);
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_TRUE((rank == 0 ? testsupport::Slurp(file.Path()) : f.out) == expected.out)
            << "the output differs from streamdet-cli's";
    }
}

// A rank whose threads cannot start (an address-space limit of its own), rank 0 or another:
// every rank ends with 3, and one message names the rank.
TEST(Mpi, ARankWhoseThreadsCannotStartEndsEveryRankWith3) {
    if (const std::string why = testsupport::runner::WhyNoAddressSpaceLimit(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> run = {"--rows", "100000", "--quiet"};
    const std::vector<std::string> limited = {"sh", "-c",
                                              "ulimit -v 300000 && exec \"$0\" \"$@\" --jobs 64"};
    for (const int rank : {1, 0}) {
        SCOPED_TRACE("rank " + std::to_string(rank) + " limited");
        std::vector<App> apps = {{1, {}, Plus(run, {"--jobs", "2"})},
                                 {1, {}, Plus(run, {"--jobs", "2"})}};
        apps[static_cast<std::size_t>(rank)] = {1, limited, run};
        testsupport::ChildProcess job(MpiApps(apps));
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 3) << f.err;
        EXPECT_THAT(OwnLines(f.err),
                    ::testing::ElementsAre("streamdet-mpi: rank " + std::to_string(rank) +
                                           ": cannot start 64 worker threads (Resource "
                                           "temporarily unavailable); a smaller --jobs may do"))
            << f.err;
    }
}

// --output to a place that cannot be created or written: nothing on standard output, one
// line of streamdet-mpi's that names it, 1.
TEST(Mpi, AnOutputFileThatCannotBeWrittenEndsTheJobWithOneLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/full",
         "streamdet-mpi: cannot write '/dev/full': No space left on device (0 compute steps "
         "written whole)"},
        {"/nonexistent-folder/out",
         "streamdet-mpi: cannot create '/nonexistent-folder/out': No such file or directory"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        testsupport::ChildProcess job(Mpi(2, {"--rows", "3049", "--output", path}));
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut);
        EXPECT_EQ(f.exitCode, 1) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_THAT(OwnLines(f.err), ::testing::ElementsAre(message)) << f.err;
    }
}

// --output where the ranks do not all see the same file: ranks started in other folders with
// a relative name (the name is rank 0's), and a rank with a private file system over the
// folder (as a host without shared storage): rank 0 writes every line, says so once, and the
// file holds the runner's bytes; with --mpi-io the job ends with 1 naming the rank. Never a
// hang, no temporary left. A FIFO and /dev/stdout are written in place by rank 0.
TEST(Mpi, OutputWhereTheRanksDoNotShareTheFileIsWrittenByRankZero) {
    const std::vector<std::string> run = {"--rows", "3049", "--format", "csv"};
    const testsupport::Finished expected = Runner(run);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const ScratchFolder folder;
    const std::filesystem::path a = folder.Path() / "a";
    const std::filesystem::path b = folder.Path() / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    {
        // Other working folders: the name is made absolute on rank 0, every rank sees it.
        testsupport::Launch launch = MpiApps(
            {{1, {}, Plus(run, {"--output", "o.csv"})}, {1, {}, Plus(run, {"--output", "o.csv"})}});
        const auto colon = std::find(launch.args.begin(), launch.args.end(), ":");
        launch.args.insert(colon + 3, {"-wdir", b.string()});
        launch.launcher.insert(launch.launcher.end(), {"-wdir", a.string()});
        testsupport::ChildProcess job(launch);
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_TRUE(testsupport::Slurp((a / "o.csv").string()) == expected.out);
        EXPECT_THAT(FilesLike(a, "o.csv"), ::testing::ElementsAre("o.csv"));
        EXPECT_TRUE(std::filesystem::is_empty(b));
    }
    // Rank 1 with a file system of its own over the folder.
    if (testsupport::Shell("unshare -m true").exitCode != 0)
        GTEST_SKIP() << "no mount namespaces here (unshare -m needs root)";
    const std::string file = (a / "p.csv").string();
    const std::vector<std::string> privateFolder = {
        "unshare", "-m", "sh", "-c",
        "mount -t tmpfs none '" + a.string() + "' && exec \"$0\" \"$@\""};
    for (const bool mpiIo : {false, true}) {
        SCOPED_TRACE(mpiIo ? "--mpi-io" : "rank 0 writes");
        std::vector<std::string> args = Plus(run, {"--output", file});
        if (mpiIo) args.push_back("--mpi-io");
        testsupport::ChildProcess job(MpiApps({{1, {}, args}, {1, privateFolder, args}}));
        const testsupport::Finished f = job.Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        const std::string said = "streamdet-mpi: rank 1 does not see '" + file +
                                 "' as rank 0 does (no shared file system there?)";
        if (!mpiIo) {
            EXPECT_EQ(f.exitCode, 0) << f.err;
            EXPECT_TRUE(testsupport::Slurp(file) == expected.out);
            ASSERT_EQ(OwnLines(f.err).size(), 2u) << f.err;  // the note and the summary
            EXPECT_EQ(OwnLines(f.err)[0], said + ": rank 0 writes every line");
        } else {
            EXPECT_EQ(f.exitCode, 1) << f.err;
            EXPECT_THAT(
                OwnLines(f.err),
                ::testing::ElementsAre(said + ", and --mpi-io asks every rank to write into it"));
        }
        EXPECT_EQ(FilesLike(a, "p.csv"),
                  mpiIo ? std::vector<std::string>{} : std::vector<std::string>{"p.csv"});
        std::filesystem::remove(file);
    }
    // A FIFO read by a reader of its own, and /dev/stdout (mpirun's forwarding).
    const std::string fifo = (b / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::ChildProcess reader({.program = "cat", .args = {fifo}});
    testsupport::ChildProcess job(Mpi(2, Plus(run, {"--output", fifo})));
    const testsupport::Finished f = job.Wait(60s);
    const testsupport::Finished read = reader.Wait(60s);
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_TRUE(read.out == expected.out) << "the FIFO's reader got other bytes";
    testsupport::ChildProcess toStdout(Mpi(2, Plus(run, {"--output", "/dev/stdout"})));
    const testsupport::Finished g = toStdout.Wait(60s);
    EXPECT_EQ(g.exitCode, 0) << g.err;
    EXPECT_TRUE(g.out == expected.out) << "other bytes through /dev/stdout";
}

// --help or --version on one rank and a run on another: refused like any other difference,
// 2 and one message, no help printed; on every rank, the help or the version once.
TEST(Mpi, HelpOnOneRankAndARunOnAnotherIsRefused) {
    testsupport::ChildProcess mixed(MpiApps({{1, {}, {"--help"}}, {1, {}, {"--rows", "100"}}}));
    const testsupport::Finished f = mixed.Wait(60s);
    ASSERT_FALSE(f.timedOut);
    EXPECT_EQ(f.exitCode, 2) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_THAT(OwnLines(f.err),
                ::testing::ElementsAre("streamdet-mpi: rank 1 was given another run than rank 0 "
                                       "(only --jobs may differ between ranks)"));
    testsupport::ChildProcess version(Mpi(3, {"--version"}));
    const testsupport::Finished g = version.Wait(60s);
    EXPECT_EQ(g.exitCode, 0) << g.err;
    EXPECT_THAT(testsupport::Lines(g.out),
                ::testing::ElementsAre(::testing::StartsWith("streamdet-mpi ")));
}

// A rank killed while every rank writes into --output: rank 0 names it, removes its
// temporary, and the file that was there is left as it was.
TEST(Mpi, ARankThatDiesWhileWritingOutputIsNamedAndNoTemporaryStays) {
    const KeptOutput kept;
    testsupport::Launch launch =
        Mpi(3, {"--rows", "1000000", "--format", "csv", "--jobs", "1", "--output", kept.File()});
    testsupport::ChildProcess job(launch);
    pid_t victim = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (victim = RankProcess(job.Pid(), 2)) > 0; }, 30s))
        << "rank 2 never started";
    // Into the run: the temporary beside the file has grown (the name MPI-IO's open gives
    // its short-lived files, the temporary's with a suffix, is not the temporary's).
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const std::string& name : FilesLike(kept.Folder(), "out.csv.tmp-")) {
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(kept.Folder() / name, error);
                if (name.find('.', 8) == std::string::npos && !error && size > 10000) return true;
            }
            return false;
        },
        60s))
        << "no lines came into the temporary within 60 s";
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    const testsupport::Finished f = job.Wait(60s);
    ASSERT_FALSE(f.timedOut) << "the job did not end after a rank died";
    EXPECT_NE(f.exitCode, 0);
    EXPECT_THAT(f.err, ::testing::HasSubstr("streamdet-mpi: rank 2 ended without a word"));
    kept.ExpectLeftAsItWas(f.err);
}

// A rank that dies inside MPI-IO's open of --output, where the others wait for it and cannot
// leave: the launcher ends them, and the temporary goes with rank 0's stop, at once (a second
// later the launcher kills it); the file that was there is left as it was.
TEST(Mpi, ARankThatDiesInsideTheSharedOpenLeavesNoTemporary) {
    const KeptOutput kept;
    testsupport::Launch launch =
        Mpi(3, {"--rows", "100000", "--format", "csv", "--jobs", "1", "--output", kept.File()});
    launch.env["LD_PRELOAD"] = STREAMDET_DYING_FILE_OPEN_PRELOAD;
    launch.env["STREAMDET_DIE_IN_FILE_OPEN"] = "2";
    testsupport::ChildProcess job(launch);
    const testsupport::Finished f = job.Wait(60s);
    ASSERT_FALSE(f.timedOut) << "the job did not end after a rank died";
    EXPECT_NE(f.exitCode, 0);
    kept.ExpectLeftAsItWas(f.err);
}

// A rank other than 0 whose own writes into --output fail part way (a file size limit of its
// own, as a disk that fills up): the job ends with 1, the message names that rank, and a file
// that was there is left as it was.
TEST(Mpi, AWriteErrorOnAnotherRankEndsTheJobNamingIt) {
    const ScratchFile file;
    { std::ofstream(file.Path()) << "kept\n"; }
    const std::vector<std::string> run = {"--rows", "20049", "--format", "csv",
                                          "--jobs", "1",     "--output", file.Path()};
    // 200 blocks of 512 bytes for rank 1; SIGXFSZ ignored, so its write fails instead.
    const std::vector<std::string> limited = {"sh", "-c",
                                              "trap '' XFSZ; ulimit -f 200 && exec \"$0\" \"$@\""};
    testsupport::ChildProcess job(MpiApps({{1, {}, run}, {1, limited, run}}));
    const testsupport::Finished f = job.Wait(120s);
    ASSERT_FALSE(f.timedOut);
    EXPECT_EQ(f.exitCode, 1) << f.err;
    EXPECT_EQ(f.out, "");
    const std::vector<std::string> own = OwnLines(f.err);
    ASSERT_EQ(own.size(), 2u) << f.err;
    EXPECT_EQ(own[0].rfind("streamdet-mpi: rank 1: cannot write '" + file.Path() + "': ", 0), 0u)
        << own[0];
    EXPECT_EQ(own[1], "streamdet-mpi: '" + file.Path() + "' is left as it was");
    EXPECT_EQ(testsupport::Slurp(file.Path()), "kept\n");
}
}  // namespace
