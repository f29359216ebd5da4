// --output FILE: the lines go into the file, byte for byte what standard output gets; a file
// that exists is replaced only by a run that succeeds, and a place that cannot be created or
// written ends the run with one line and 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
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
        if (clitest::RunnerIsWindows())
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
        const clitest::Finished expected = clitest::Run(args);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        Write(path, std::string(expected.out.size() + 1000, 'x'));
        const clitest::Finished f = clitest::Run(With(args, path));
        EXPECT_EQ(f.exitCode, 0) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_TRUE(clitest::Slurp(path) == expected.out) << "the file is not standard output's";
        EXPECT_THAT(Names(), ::testing::ElementsAre("out"));
    }
    // Through a link, as a shell's > writes: the file it names gets the lines, the link stays.
    fs::create_symlink("out", PathOf("link"));
    const clitest::Finished f = clitest::Run(With(cases[0], PathOf("link")));
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_TRUE(fs::is_symlink(PathOf("link")));
    EXPECT_TRUE(clitest::Slurp(path) == clitest::Run(cases[0]).out);
}

// A place that cannot be created or written: nothing on standard output, one line on
// standard error that names the place, 1, and no file left behind.
TEST_F(OutputFile, APlaceThatCannotBeWrittenEndsTheRunWithOneLine) {
    fs::create_directory(PathOf("folder"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {PathOf("missing/out"), "cannot create '" + PathOf("missing/out") + "': No such file"},
        {PathOf("folder"), "cannot create '" + PathOf("folder") + "': it is a directory"},
        {"/dev/full", "cannot write '/dev/full': No space left on device"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        const clitest::Finished f = clitest::Run({"--rows", "2000", "--output", path});
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(f.out, "");
        ASSERT_EQ(clitest::Lines(f.err).size(), 1u) << f.err;
        EXPECT_THAT(f.err, ::testing::StartsWith("streamdet-cli: " + message));
    }
    EXPECT_THAT(Names(), ::testing::ElementsAre("folder"));
}

// A run stopped by a signal did not succeed: the file keeps what it held, no temporary stays,
// and standard error says so.
TEST_F(OutputFile, AStoppedRunLeavesTheFileAsItWas) {
    const std::string path = PathOf("out");
    Write(path, "what was there\n");
    clitest::Child child(clitest::Launch{With({"--rows", "1000000", "--jobs", "2"}, path)});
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
    const clitest::Finished f = child.Wait();
    EXPECT_EQ(f.exitCode, 130) << f.err;
    EXPECT_THAT(f.err, ::testing::HasSubstr("'" + path + "' is left as it was"));
    EXPECT_EQ(clitest::Slurp(path), "what was there\n");
    EXPECT_THAT(Names(), ::testing::ElementsAre("out"));
}
}  // namespace
