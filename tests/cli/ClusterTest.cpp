// streamdet-mpi on a cluster of simulated hosts, real processes over real TCP: four hosts of
// network and mount namespaces on a bridge (tests/cli/cluster/cluster.sh), each with a private
// /tmp and no shared file system but the folder a test gives, mpirun on the first starting its
// daemons on the others through a launcher that enters a host's namespaces (as ssh would), the
// TCP transport alone. The output is streamdet-cli's with and without --output, shared or not,
// also behind a link delayed by 5 ms +- 2 ms; a host cut off mid-run (the first, mpirun's,
// too) ends the job with 4 and leaves no process on any host. Needs root (skipped otherwise);
// label "cluster".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/ChildProcess.h"

namespace {
using namespace std::chrono_literals;
using testsupport::Finished;

const std::string kScript = STREAMDET_CLUSTER_SCRIPTS "/cluster.sh";
const std::string kAgent = STREAMDET_CLUSTER_SCRIPTS "/rsh.sh";
constexpr int kHosts = 4;
// What the hosts must see of this machine's /tmp, where the build is there: the sources (the
// scripts) and the build (the programs, the cluster's folders).
const std::string kKept = STREAMDET_CLUSTER_SOURCES ":" STREAMDET_CLUSTER_BUILD;

// What `ls -A /tmp` lists on a host, less the kept folders' own entries.
std::string OwnOfTmp(const std::string& listing) {
    std::string own;
    for (const std::string& name : testsupport::Lines(listing)) {
        bool kept = false;
        for (const std::string& path :
             {std::string(STREAMDET_CLUSTER_SOURCES), std::string(STREAMDET_CLUSTER_BUILD)})
            kept = kept || path.rfind("/tmp/" + name + "/", 0) == 0 || path == "/tmp/" + name;
        if (!kept) own += name + "\n";
    }
    return own;
}

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

Finished Runner(const std::vector<std::string>& args) {
    return testsupport::Run(
        {.program = STREAMDET_CLI_PATH, .args = args, .env = {{"LC_ALL", "C"}}});
}

// The lines of streamdet-mpi itself on standard error, less the closing summary.
std::vector<std::string> OwnMessages(const std::string& err) {
    static const std::regex summary("^streamdet-mpi: [0-9]+ rows, .*");
    std::vector<std::string> own;
    for (const std::string& line : testsupport::Lines(err))
        if (line.rfind("streamdet-mpi: ", 0) == 0 && !std::regex_match(line, summary))
            own.push_back(line);
    return own;
}

// A fresh cluster for each test, removed with everything in it at the end.
class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        const Finished check = Script({"check"});
        ASSERT_EQ(check.exitCode, 0) << check.out;
        if (!check.out.empty()) GTEST_SKIP() << "no simulated hosts: " << check.out;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(STREAMDET_CLUSTER_WORK) + "/" + test->name() + "-" +
               std::to_string(getpid());
        std::filesystem::remove_all(dir_);
        const Finished up = Script({"up", dir_, std::to_string(kHosts)});
        made_ = true;
        ASSERT_EQ(up.exitCode, 0) << up.out;
        std::filesystem::create_directories(Shared());
    }
    void TearDown() override {
        if (!made_) return;
        const Finished down = Script({"down", dir_});
        EXPECT_EQ(down.exitCode, 0) << down.out;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static Finished Script(std::vector<std::string> args) {
        return testsupport::ChildProcess({.program = kScript,
                                          .args = std::move(args),
                                          .env = {{"STREAMDET_CLUSTER_KEEP", kKept}},
                                          .err = testsupport::Stream::Merged()})
            .Wait(120s);
    }
    // A command in one host's namespaces; its output and standard error merged.
    Finished On(const std::string& host, const std::vector<std::string>& command) const {
        return Script(Plus({"on", dir_, host}, command));
    }
    // The processes of jobs in the cluster's namespaces (not the hosts' keepers).
    std::string Processes() const { return Script({"pids", dir_}).out; }
    // A folder every host sees.
    std::string Shared() const { return dir_ + "/shared"; }

    // streamdet-mpi on every host, one rank each, started by mpirun on h1 as a user would on
    // a cluster (the hostfile, the launcher, the network), plus what Open MPI needs as root.
    testsupport::Launch Job(const std::vector<std::string>& args) const {
        std::vector<std::string> mpirun = {"mpirun",
                                           "--hostfile",
                                           dir_ + "/hostfile",
                                           "-n",
                                           std::to_string(kHosts),
                                           "--mca",
                                           "plm_rsh_agent",
                                           kAgent,
                                           "--mca",
                                           "btl",
                                           "tcp,self",
                                           "--mca",
                                           "btl_tcp_if_include",
                                           "eth0",
                                           "--mca",
                                           "oob_tcp_if_include",
                                           "eth0"};
        if (geteuid() == 0) mpirun.insert(mpirun.begin() + 1, "--allow-run-as-root");
        mpirun.push_back(STREAMDET_MPI_PATH);
        return {.program = kScript,
                .args = Plus(Plus({"on", dir_, "h1"}, mpirun), args),
                .env = {{"LC_ALL", "C"}, {"STREAMDET_CLUSTER_DIR", dir_}}};
    }

    std::string dir_;
    bool made_ = false;
};

const std::vector<std::string> kRun = {"--rows", "20049", "--format", "csv", "--jobs", "1"};

// Four hosts: the runner's bytes on standard output, in --output in a folder they share, and
// in --output in /tmp, which each host has of its own: there rank 0 writes every line, the job
// says once that the ranks do not see one file, and no host keeps a temporary.
TEST_F(Cluster, FourHostsGiveTheRunnersBytesWithAndWithoutASharedFolder) {
    const Finished expected = Runner(kRun);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;

    {
        SCOPED_TRACE("standard output");
        const Finished f = testsupport::ChildProcess(Job(kRun)).Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_TRUE(f.out == expected.out) << "the output differs from streamdet-cli's";
        EXPECT_THAT(OwnMessages(f.err), ::testing::IsEmpty()) << f.err;
    }
    {
        SCOPED_TRACE("--output in a shared folder");
        const std::string file = Shared() + "/out.csv";
        const Finished f = testsupport::ChildProcess(Job(Plus(kRun, {"--output", file}))).Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_THAT(OwnMessages(f.err), ::testing::IsEmpty()) << f.err;
        EXPECT_TRUE(testsupport::Slurp(file) == expected.out)
            << "the --output file differs from streamdet-cli's output";
        EXPECT_EQ(testsupport::Shell("ls -A '" + Shared() + "'").out, "out.csv\n")
            << "a temporary is left";
    }
    {
        SCOPED_TRACE("--output in each host's own /tmp");
        const Finished f = testsupport::ChildProcess(
                               Job(Plus(kRun, {"--output", "/tmp/out.csv", "--rank-timeout", "5"})))
                               .Wait(60s);
        ASSERT_FALSE(f.timedOut) << "the job hangs";
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_EQ(f.out, "");
        const std::vector<std::string> said = OwnMessages(f.err);
        EXPECT_EQ(said.size(), 1u) << "not said once: " << f.err;
        const Finished written = On("h1", {"cat", "/tmp/out.csv"});
        EXPECT_TRUE(written.out == expected.out)
            << "rank 0's /tmp/out.csv differs from streamdet-cli's output";
        for (int n = 1; n <= kHosts; ++n) {
            std::string host = "h";  // (g++ 12 warns wrongly on "h" + std::to_string(n))
            host += std::to_string(n);
            EXPECT_EQ(OwnOfTmp(On(host, {"ls", "-A", "/tmp"}).out), n == 1 ? "out.csv\n" : "")
                << "what " << host << " keeps in /tmp";
        }
    }
}

// One host behind a link of 5 ms +- 2 ms each way: the runner's bytes.
TEST_F(Cluster, AHostBehindADelayedLinkLeavesTheRunnersBytes) {
    const Finished expected = Runner(kRun);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const Finished delay = Script({"delay", dir_, "h3", "5", "2"});
    ASSERT_EQ(delay.exitCode, 0) << delay.out;
    const Finished ping = On("h1", {"ping", "-q", "-c", "5", "-i", "0.2", "h3"});
    ASSERT_EQ(ping.exitCode, 0) << ping.out;
    std::cout << "h1 to h3: " << testsupport::Lines(ping.out).back() << '\n';

    const Finished f = testsupport::ChildProcess(Job(kRun)).Wait(60s);
    ASSERT_FALSE(f.timedOut) << "the job hangs";
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_TRUE(f.out == expected.out) << "the output differs from streamdet-cli's";
}

// A host cut off mid-run (every packet in and out of it dropped), one of the others or the
// first, where mpirun and rank 0 run: the job ends with 4, rank 0 naming a rank it no longer
// hears (rank 2 on h3; with h1 cut off, any rank beyond it) as silent for no more than twice
// --rank-timeout, with the run's own lines before, and no process of the job stays on any host,
// the cut one too: on h1 cut off, the ranks beyond it end by themselves once rank 0 is silent.
TEST_F(Cluster, AHostCutOffMidRunEndsTheJobWith4AndLeavesNoProcess) {
    constexpr int kTimeout = 3;
    const std::vector<std::string> run = {"--rows", "1000000", "--format", "csv", "--jobs", "1"};
    const Finished whole =
        Runner({"--rows", "1000000", "--format", "csv", "--last-step", "200000"});
    for (const auto& [host, named] :
         {std::pair<std::string, std::string>{"h3", "2"}, {"h1", "[1-3]"}}) {
        SCOPED_TRACE(host + " cut off");
        const std::string out = dir_ + "/out-" + host + ".csv";
        testsupport::Launch launch = Job(Plus(run, {"--rank-timeout", std::to_string(kTimeout)}));
        launch.out = testsupport::Stream::File(out);
        testsupport::ChildProcess job(launch);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                std::error_code ignored;
                return std::filesystem::file_size(out, ignored) > 100000 && !ignored;
            },
            120s))
            << "no output";
        const Finished cut = Script({"cut", dir_, host});
        ASSERT_EQ(cut.exitCode, 0) << cut.out;
        const auto cutAt = std::chrono::steady_clock::now();
        const Finished f = job.Wait(120s);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - cutAt).count();
        std::cout << host << " cut off: the job ended " << seconds << " s after the cut\n";
        ASSERT_FALSE(f.timedOut) << "the job hangs on a host cut off: " << f.err;
        EXPECT_EQ(f.exitCode, 4) << f.err;
        std::smatch said;
        const std::string err = f.err;
        EXPECT_TRUE(std::regex_search(err, said,
                                      std::regex("streamdet-mpi: rank 0: no answer from rank " +
                                                 named + " for ([0-9]+) s \\(--rank-timeout\\)")))
            << err;
        if (!said.empty()) {
            EXPECT_LE(std::stoi(said[1]), 2 * kTimeout) << said[0];
        }
        const std::string written = testsupport::Slurp(out);
        const std::size_t compared = std::min(written.size(), whole.out.size());
        EXPECT_EQ(whole.out.compare(0, compared, written, 0, compared), 0)
            << "not the run's own lines";

        std::string left;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return (left = Processes()).empty(); }, 60s))
            << "processes left on the hosts:\n"
            << left;
        std::cout << host << " cut off: no process left "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - cutAt).count()
                  << " s after the cut\n";
        const Finished heal = Script({"heal", dir_, host});
        ASSERT_EQ(heal.exitCode, 0) << heal.out;
    }
}
}  // namespace
