// The table of options against what is made from it: --help lists each option for the
// programs that take it, and every option the ranks must agree on reaches what they compare.
// (The man page against --help: tests/packaging.)
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "vcl/core/float80/Extended.h"

namespace {
using cli::OptionRow;

std::string Spelling(const OptionRow& row) {
    return std::string("--") + row.name +
           (row.value != nullptr ? std::string(" ") + row.value : "");
}

cli::ParsedCommandLine Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "streamdet-cli");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return cli::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(OptionTable, HelpListsEachOptionForTheProgramsThatTakeIt) {
    const std::string cliHelp = cli::HelpText("streamdet-cli");
    const std::string mpiHelp = cli::HelpText("streamdet-mpi");
    for (const OptionRow& row : cli::OptionTable()) {
        const std::string item = "\n  " + Spelling(row) + " ";
        EXPECT_NE(mpiHelp.find(item), std::string::npos) << row.name;
        EXPECT_EQ(cliHelp.find(item) != std::string::npos,
                  row.programs == OptionRow::Programs::Both)
            << row.name;
    }
}

TEST(OptionTable, OnlyStreamdetMpisOptionsAreRecordedAsItsOwn) {
    EXPECT_EQ(Parse({"--rows", "60", "--rank-timeout", "5"}).mpiOption, "--rank-timeout");
    EXPECT_EQ(Parse({"--rows", "60", "--jobs", "2", "--output", "f"}).mpiOption, "");
}

// For each option the ranks must agree on, a value other than its default that the parser
// takes (a new agreed option needs one here).
const std::map<std::string, std::vector<std::string>> kAnotherValue = {
    {"rows", {"--rows", "5000"}},
    {"every", {"--every", "3"}},
    {"format", {"--format", "csv"}},
    {"separator", {"--separator", ","}},
    {"first-step", {"--first-step", "2"}},
    {"last-step", {"--last-step", "7"}},
    {"arithmetic", {"--arithmetic", "portable"}},
    {"quiet", {"--quiet"}},
    {"output", {"--output", "run.csv"}},
    {"mpi-io", {"--mpi-io"}},
    {"rank-timeout", {"--rank-timeout", "5"}},
};

TEST(OptionTable, EveryOptionTheRanksAgreeOnChangesWhatTheyCompare) {
    const std::string plain = cli::AgreedRun(Parse({}));
    // Only --jobs may differ between ranks (--help and --version are the action).
    std::set<std::string> apart;
    for (const OptionRow& row : cli::OptionTable())
        if (row.agreed == nullptr) apart.insert(row.name);
    EXPECT_EQ(apart, (std::set<std::string>{"help", "jobs", "version"}));
    for (const OptionRow& row : cli::OptionTable()) {
        if (row.agreed == nullptr) continue;
        const auto another = kAnotherValue.find(row.name);
        if (another == kAnotherValue.end()) {
            ADD_FAILURE() << "--" << row.name << ": no other value to compare with";
            continue;
        }
        // Without an x87 unit portable is the one arithmetic: nothing to disagree on.
        if (row.name == std::string("arithmetic") && !vcl::kHasX87) continue;
        const cli::ParsedCommandLine parsed = Parse(another->second);
        ASSERT_EQ(parsed.problem, "") << row.name;
        EXPECT_NE(cli::AgreedRun(parsed), plain) << row.name;
    }
    // A rank's own --jobs, and the choice of --help over --version, are apart from it.
    EXPECT_EQ(cli::AgreedRun(Parse({"--jobs", "3"})), plain);
    EXPECT_NE(cli::AgreedRun(Parse({"--help"})), plain);
}
}  // namespace
