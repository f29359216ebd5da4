// streamdet-mpi through the real mpirun, on this machine: its output is streamdet-cli's for any
// number of ranks, a rank that dies ends the whole job with no line after the gap, and a bad
// command line is refused by every rank with one message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    launch.env = {{"LC_ALL", "C"}, {"OMPI_MCA_rmaps_base_oversubscribe", "1"}};
#if defined(__SANITIZE_ADDRESS__)
    // Open MPI keeps what its plug-ins allocated to the end, and unloads the plug-ins first:
    // the leak report would be theirs, unsymbolised. Every other check stays on (the code
    // that is ours is the runner's, whose leaks its own suites check).
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
#endif
    return launch;
}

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
    testsupport::ChildProcess job(Mpi(3, args));
    // Rank 2's process: a child of mpirun whose environment names that rank.
    pid_t victim = 0;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return (victim = RankProcess(job.Pid(), 2)) > 0; }, 30s))
        << "rank 2 never started";
    std::this_thread::sleep_for(1s);  // well into the run (it takes several seconds)
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    const testsupport::Finished f = job.Wait(30s);
    ASSERT_FALSE(f.timedOut) << "the job did not end after a rank died";
    EXPECT_NE(f.exitCode, 0);
    EXPECT_LT(f.out.size(), whole.out.size());
    EXPECT_EQ(whole.out.compare(0, f.out.size(), f.out), 0) << "not the run's own lines";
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

// Every rank refuses a bad command line with 2 and nothing on standard output; the reason is
// said once, by rank 0.
TEST(Mpi, ABadCommandLineIsRefusedByEveryRankWithOneMessage) {
    const testsupport::Finished f = testsupport::Run(Mpi(3, {"--jobs", "0"}));
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(testsupport::Lines(f.err)[0], "streamdet-mpi: --jobs: 0 is out of range (1 to 1024)");
    EXPECT_EQ(f.err.find("streamdet-mpi: --jobs", 1), std::string::npos) << f.err;
}
}  // namespace
