// --output FILE: the lines go into the file, byte for byte what standard output gets; a file
// that exists is replaced only by a run that succeeds, and a place that cannot be created or
// written ends the run with one line and 1. Measured against a shell's > FILE: whatever it
// keeps (links, descriptors, permissions, owner, ACLs, attributes, other names) is kept, what
// it refuses is refused at the start, and a FIFO or terminal behaves as standard output does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/Process.h"

namespace {
namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it.
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::runner::RunnerIsWindows())
            GTEST_SKIP() << "the paths are this machine's; Wine's drives name them otherwise";
        std::string pattern = (fs::temp_directory_path() / "streamdet-output-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    // The names in the folder: a temporary left behind would show here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path folder_;
};

std::vector<std::string> With(std::vector<std::string> args, const std::string& path) {
    args.insert(args.end(), {"--output", path});
    return args;
}

// Whole runs, --every, a range after step 1 (no header), text and csv: the file holds what
// standard output gets, and replaces a longer file that was there.
TEST_F(OutputFile, HoldsTheBytesOfStandardOutputAndReplacesTheFile) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rows", "300", "--format", "csv"},
        {"--rows", "700", "--every", "7", "--jobs", "2"},
        {"--rows", "900", "--first-step", "101", "--last-step", "500", "--format", "csv"},
    };
    const std::string path = PathOf("out");
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const testsupport::runner::Finished expected = testsupport::runner::Run(args);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        Write(path, std::string(expected.out.size() + 1000, 'x'));
        const testsupport::runner::Finished f = testsupport::runner::Run(With(args, path));
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_TRUE(testsupport::runner::Slurp(path) == expected.out)
            << "the file is not standard output's";
        EXPECT_THAT(Names(), ::testing::ElementsAre("out"));
    }
    // Through a link, as a shell's > writes: the file it names gets the lines, the link stays.
    fs::create_symlink("out", PathOf("link"));
    const testsupport::runner::Finished f =
        testsupport::runner::Run(With(cases[0], PathOf("link")));
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_TRUE(fs::is_symlink(PathOf("link")));
    EXPECT_TRUE(testsupport::runner::Slurp(path) == testsupport::runner::Run(cases[0]).out);
}

// A place that cannot be created or written: nothing on standard output, one line on
// standard error that names the place, 1, and no file left behind.
TEST_F(OutputFile, APlaceThatCannotBeWrittenEndsTheRunWithOneLine) {
    fs::create_directory(PathOf("folder"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {PathOf("missing/out"), "cannot create '" + PathOf("missing/out") + "': No such file"},
        {PathOf("folder"), "cannot create '" + PathOf("folder") + "': Is a directory"},
        {"/dev/full", "cannot write '/dev/full': No space left on device"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        const testsupport::runner::Finished f =
            testsupport::runner::Run({"--rows", "2000", "--output", path});
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(f.out, "");
        ASSERT_EQ(testsupport::runner::Lines(f.err).size(), 1u) << f.err;
        EXPECT_THAT(f.err, ::testing::StartsWith("streamdet-cli: " + message));
    }
    EXPECT_THAT(Names(), ::testing::ElementsAre("folder"));
}

// A run stopped by a signal did not succeed: the file keeps what it held, no temporary stays,
// and standard error says so.
TEST_F(OutputFile, AStoppedRunLeavesTheFileAsItWas) {
    const std::string path = PathOf("out");
    Write(path, "what was there\n");
    testsupport::runner::Child child(
        testsupport::runner::Launch{.args = With({"--rows", "1000000", "--jobs", "2"}, path)});
    // Lines are being written into the temporary beside the file.
    const auto temporaryGrows = [&] {
        std::error_code gone;  // the temporary may go between listing and asking
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename() != "out" && fs::file_size(entry.path(), gone) > 0 && !gone)
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::WaitUntil(temporaryGrows, std::chrono::seconds(60)));
    child.Signal(SIGINT);
    const testsupport::runner::Finished f = child.Wait();
    EXPECT_EQ(f.exitCode, 130) << f.err;
    EXPECT_THAT(f.err, ::testing::HasSubstr("'" + path + "' is left as it was"));
    EXPECT_EQ(testsupport::runner::Slurp(path), "what was there\n");
    EXPECT_THAT(Names(), ::testing::ElementsAre("out"));
}

// When the last step fails (the name became a folder meanwhile, so the rename cannot be made),
// no finished line is lost: the temporary stays with every line, and the message names it.
TEST_F(OutputFile, AFailedReplacementKeepsTheTemporaryAndNamesIt) {
    const std::string path = PathOf("out");
    testsupport::runner::Child child(
        testsupport::runner::Launch{.args = With({"--rows", "10049", "--jobs", "2"}, path)});
    std::string temporary;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            std::error_code gone;
            for (const auto& entry : fs::directory_iterator(folder_, gone))
                if (entry.path().filename() != "out") temporary = entry.path().string();
            return !temporary.empty();
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(fs::create_directory(path));
    const testsupport::runner::Finished f = child.Wait();
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(f.exitCode, 1) << f.err;
    EXPECT_EQ(f.err, "streamdet-cli: cannot replace '" + path +
                         "': Is a directory; the lines are in '" + temporary + "'\n");
    const std::vector<std::string> lines =
        testsupport::runner::Lines(testsupport::runner::Slurp(temporary));
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.back().rfind("10000\t", 0), 0u) << lines.back();
}

// `script` run by bash in `folder` (as nobody when `asNobody`), with the runner as "$R";
// standard error with standard output.
testsupport::runner::Finished Bash(const std::string& folder, const std::string& script,
                                   bool asNobody) {
    testsupport::Launch launch{.program = "/bin/bash",
                               .args = {"-c", "cd \"$1\" && " + script, "bash", folder},
                               .env = {{"R", testsupport::runner::RunnerPath()}, {"LC_ALL", "C"}},
                               .err = testsupport::Stream::Merged()};
    if (asNobody) {
        launch.args.insert(launch.args.begin(),
                           {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/bash"});
        launch.program = "/usr/bin/setpriv";
    }
    return testsupport::Run(launch);
}

// What a folder holds, as far as a shell's > could change it: each entry's name, type, mode,
// owner, links, link target, ACL, extended attributes and content.
std::string Snapshot(const std::string& folder) {
    const testsupport::runner::Finished f = testsupport::Shell(
        "cd '" + folder +
        "' && find . -mindepth 1 | LC_ALL=C sort | while read -r e; do "
        "stat -c '%n %F %a %U:%G %h' \"$e\"; [ -L \"$e\" ] && readlink \"$e\"; "
        "if [ -f \"$e\" ] && [ ! -L \"$e\" ]; then getfacl -cp \"$e\" 2>/dev/null; "
        "getfattr -d -m - \"$e\" 2>/dev/null | grep -v '^# file'; cksum < \"$e\"; fi; done");
    return f.out;
}

// The reason at the end of the first line of a message ("bash: line 1: out: Permission
// denied").
std::string ReasonOf(const std::string& message) {
    const std::string line = message.substr(0, message.find('\n'));
    const std::size_t colon = line.rfind(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

// Each case twice, in two folders made alike by `setup` (run as root): once with the runner's
// standard output sent where `reference` says (a shell's > FILE, or >> for the descriptors),
// once with `--output`. Both end alike (0, or both refused for the same reason before any
// line), and the folders are alike after: same entries, modes, owners, ACLs, attributes,
// links and contents. `user`: run as nobody, where the system's permissions decide.
TEST_F(OutputFile, KeepsAndRefusesWhatTheShellsRedirectionDoes) {
    if (testsupport::runner::RunnerIsEmulated() || testsupport::runner::RunnerIsNode())
        GTEST_SKIP() << "the descriptors, owners and attributes are those of a Linux process";
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        std::string setup;
        std::string reference;  // the runner's line with its standard output sent somewhere
        std::string output;     // the same with --output
        bool asNobody = false;
    };
    const std::string run = "\"$R\" --rows 60 --format csv";
    const std::string longName(254, 'n');
    const Case cases[] = {
        {"a new file", "", run + " > out", run + " --output out"},
        {"a file with a mode, an owner, an ACL and an attribute",
         "echo old > out && chown nobody:nogroup out && chmod 640 out && "
         "setfacl -m u:daemon:rw out && setfattr -n user.tag -v kept out",
         run + " > out", run + " --output out"},
        {"a new file in a folder with a default ACL", "mkdir d && setfacl -d -m u:daemon:rw d",
         run + " > d/out", run + " --output d/out"},
        {"a file with another name", "echo old > out && ln out other", run + " > out",
         run + " --output out"},
        {"a link to a file", "echo old > file && ln -s file out", run + " > out",
         run + " --output out"},
        {"a dangling link", "ln -s file out", run + " > out", run + " --output out"},
        {"a link to a link in a folder",
         "mkdir d && echo old > d/f && ln -s f d/l && ln -s d/l out", run + " > out",
         run + " --output out"},
        {"a loop of links", "ln -s a out && ln -s out a", run + " > out", run + " --output out"},
        {"a folder", "mkdir out", run + " > out", run + " --output out"},
        {"a missing folder", "", run + " > no/out", run + " --output no/out"},
        {"a name of 254 bytes", "", run + " > " + longName, run + " --output " + longName},
        {"an old file of 254 bytes' name", "echo old > " + longName, run + " > " + longName,
         run + " --output " + longName},
        // Descriptors the shell opened: written through as it opened them, appending stays.
        {"/dev/stdout appended to", "echo prev > log", "{ " + run + "; echo post; } >> log",
         "{ " + run + " --output /dev/stdout; echo post; } >> log"},
        {"/dev/fd/1 after other lines", "", "{ echo header; " + run + "; echo footer; } > log",
         "{ echo header; " + run + " --output /dev/fd/1; echo footer; } > log"},
        {"/proc/self/fd/3 appended to", "echo prev > log", run + " 3>> log >&3",
         run + " --output /proc/self/fd/3 3>> log"},
        {"a link to /proc/self/fd/1", "echo prev > log && ln -s /proc/self/fd/1 mine",
         run + " >> log", run + " --output mine >> log"},
        {"a link to a descriptor on a deleted file", "ln -s /proc/self/fd/1 mine",
         "exec > f && rm f && " + run, "exec > f && rm f && " + run + " --output mine"},
        {"a descriptor not open", "", run + " > /dev/fd/7", run + " --output /dev/fd/7"},
        // As a user whose permissions the system checks.
        {"a read-only file of the user's", "echo old > out && chmod 444 out && chown nobody out",
         run + " > out", run + " --output out", true},
        {"a set-user-ID file of the user's", "echo old > out && chown nobody out && chmod 4755 out",
         run + " > out", run + " --output out", true},
        {"someone else's file the user may not write", "echo old > out && chmod 644 out",
         run + " > out", run + " --output out", true},
        {"a writable file in a read-only folder",
         "mkdir ro && echo old > ro/out && chmod 666 ro/out && chmod 555 ro", run + " > ro/out",
         run + " --output ro/out", true},
        {"someone else's writable file in a sticky folder",
         "mkdir -m 1777 t && echo old > t/out && chmod 666 t/out", run + " > t/out",
         run + " --output t/out", true},
        {"someone else's writable file in the user's folder",
         "mkdir mine && chown nobody mine && echo old > mine/out && chmod 666 mine/out",
         run + " > mine/out", run + " --output mine/out", true},
        {"a new file in a folder the user may not write", "mkdir ro && chmod 555 ro",
         run + " > ro/out", run + " --output ro/out", true},
    };
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !root) {
            ADD_FAILURE() << "needs root to become nobody: skipped";
            continue;
        }
        const auto runIn = [&](const std::string& name, const std::string& line) {
            const std::string place = PathOf(name);
            fs::create_directory(place);
            chmod(place.c_str(), 0777);
            const testsupport::runner::Finished made =
                Bash(place, c.setup.empty() ? ":" : c.setup, false);
            EXPECT_EQ(made.exitCode, 0) << made.out;
            return Bash(place, line, c.asNobody);
        };
        const testsupport::runner::Finished shell = runIn("shell", c.reference);
        const testsupport::runner::Finished runner = runIn("runner", c.output);
        EXPECT_EQ(runner.exitCode != 0, shell.exitCode != 0) << shell.out << runner.out;
        if (shell.exitCode != 0) {
            // Refused at the start, for the shell's reason, in one line.
            EXPECT_THAT(runner.out, ::testing::StartsWith("streamdet-cli: cannot create "));
            EXPECT_EQ(ReasonOf(runner.out), ReasonOf(shell.out)) << shell.out << runner.out;
            EXPECT_EQ(testsupport::runner::Lines(runner.out).size(), 1u) << runner.out;
        }
        EXPECT_EQ(Snapshot(PathOf("runner")), Snapshot(PathOf("shell")));
        for (const char* name : {"shell", "runner"}) {
            Bash(PathOf(name), "chmod -R u+w .", false);
            fs::remove_all(PathOf(name));
        }
    }
}

// A FIFO as --output behaves as standard output on a pipe: with no reader, one SIGINT ends the
// wait (no step computed, 130); with a reader that stops reading, one SIGINT ends the run at a
// line end though the reader never reads again; a reader that goes away ends the run with 0.
TEST_F(OutputFile, AFifoIsWrittenAsStandardOutputIs) {
    if (testsupport::runner::RunnerIsEmulated() || testsupport::runner::RunnerIsNode())
        GTEST_SKIP() << "signals and FIFOs of a Linux process";
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> args = With({"--rows", "1000000", "--format", "csv"}, fifo);
    {
        SCOPED_TRACE("no reader");
        testsupport::runner::Child child(testsupport::runner::Launch{.args = args});
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return testsupport::CatchesSignal(child.Pid(), SIGINT); },
                                   std::chrono::seconds(20)));
        child.Signal(SIGINT);
        const testsupport::runner::Finished f = child.Wait(std::chrono::seconds(60));
        EXPECT_FALSE(f.timedOut) << "one SIGINT did not end the wait for a reader";
        EXPECT_EQ(f.exitCode, 130) << f.err;
        EXPECT_THAT(f.err, ::testing::HasSubstr(" 0 compute steps (stopped by SIGINT)"));
    }
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "a reader that goes away" : "a reader that stops reading");
        testsupport::runner::Child child(testsupport::runner::Launch{.args = args});
        const int reader = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        char first[64];
        ASSERT_GT(read(reader, first, sizeof first), 0);
        int waiting = 0;
        if (leaves) {
            close(reader);
        } else {
            // The pipe full: the runner waits for the reader.
            const int capacity = fcntl(reader, F_GETPIPE_SZ);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] {
                    return ioctl(reader, FIONREAD, &waiting) == 0 && waiting > capacity - PIPE_BUF;
                },
                std::chrono::seconds(60)));
            child.Signal(SIGINT);
        }
        const testsupport::runner::Finished f = child.Wait(std::chrono::seconds(60));
        EXPECT_FALSE(f.timedOut);
        if (leaves) {
            EXPECT_EQ(f.exitCode, 0) << f.err;
            EXPECT_EQ(f.err, "");
            continue;
        }
        EXPECT_EQ(f.exitCode, 130) << f.err;
        std::string rest(first, sizeof first);
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            rest.append(buffer, static_cast<std::size_t>(n));
        close(reader);
        EXPECT_EQ(rest.back(), '\n') << "the lines end within a line";
    }
}

// --output naming the terminal that standard error is (by its name or as /dev/tty): the lines
// come one by one and the bar is wiped before each, so no line is glued to it.
TEST_F(OutputFile, TheBarNeverSharesALineWithTheLinesOnTheSameTerminal) {
    if (testsupport::runner::RunnerIsWindows()) GTEST_SKIP() << "the terminal shows Wine's console";
    if (testsupport::runner::RunnerIsNode())
        GTEST_SKIP() << "Node.js shows no bar (Emscripten's streams)";
    // The terminal by its own name, and as /dev/tty: the controlling terminal of a session
    // started on it (setsid --ctty takes standard input's).
    for (const bool controlling : {false, true}) {
        SCOPED_TRACE(controlling ? "/dev/tty" : "the terminal's name");
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const std::vector<std::string> args =
            With({"--rows", "3000", "--format", "csv", "--jobs", "2"},
                 controlling ? "/dev/tty" : ttyname(slave));
        testsupport::Launch launch = testsupport::runner::RunnerLaunch(
            testsupport::runner::Launch{.args = args, .env = {{"LC_ALL", "C"}}});
        launch.err = testsupport::Stream::Descriptor(slave);
        if (controlling) {
            launch.args.insert(launch.args.begin(), launch.program);
            launch.args.insert(launch.args.begin(), launch.launcher.begin(), launch.launcher.end());
            launch.args.insert(launch.args.begin(), "--ctty");
            launch.launcher.clear();
            launch.program = "setsid";
            launch.in = testsupport::Stream::Descriptor(slave);
        }
        testsupport::ChildProcess child(launch);
        close(slave);
        std::string terminal;
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            terminal.append(buffer, static_cast<std::size_t>(n));
        close(master);
        const testsupport::runner::Finished f = child.Wait();
        ASSERT_EQ(f.exitCode, 0) << terminal << f.err;
        ASSERT_NE(terminal.find("\rstreamdet-cli: ["), std::string::npos) << "no bar drawn";
        std::size_t lines = 0;
        for (std::size_t at = 0, next; at < terminal.size(); at = next + 1) {
            next = terminal.find_first_of("\r\n", at);
            if (next == std::string::npos) next = terminal.size();
            const std::string piece = terminal.substr(at, next - at);
            EXPECT_FALSE(piece.find('%') != piece.npos && piece.find(',') != piece.npos) << piece;
            lines +=
                piece.find(',') != piece.npos && piece.rfind("streamdet-cli: ", 0) != 0 ? 1 : 0;
        }
        EXPECT_EQ(lines, 2952u);  // the header and every step
    }
}
}  // namespace
