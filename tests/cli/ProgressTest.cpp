// The progress bar's text for a terminal's width: never more than the width less one column,
// and what goes first as the terminal narrows.
#include <gtest/gtest.h>

#include <string>

#include "cli/Progress.h"

namespace {
struct LineCase {
    std::int64_t done, total;
    int columns;
    std::string line;
};

// "[###...] ", built by appending (GCC 12 warns falsely on "[" + std::string here).
std::string Bar(int filled, int width) {
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar += "] ";
    return bar;
}

TEST(ProgressLine, FitsTheWidthAndDropsTheLeastNeededFirst) {
    const LineCase cases[] = {
        // The fullest form with the longest bar, and the longest counts.
        {4200, 10000, 80, "streamdet-cli: " + Bar(16, 40) + " 42% 4200/10000 steps"},
        {1000000, 1000000, 80, "streamdet-cli: " + Bar(35, 35) + "100% 1000000/1000000 steps"},
        {1, 1000000, 200, "streamdet-cli: " + Bar(0, 40) + "  0% 1/1000000 steps"},
        // Narrower: the bar shrinks, then the name goes, then the counts.
        {150, 300, 60, "streamdet-cli: " + Bar(11, 23) + " 50% 150/300 steps"},
        {150, 300, 45, Bar(11, 23) + " 50% 150/300 steps"},
        {150, 300, 30, Bar(11, 22) + " 50%"},
        {150, 300, 18, Bar(5, 10) + " 50%"},
        // Then the bar, then the percentage.
        {150, 300, 17, " 50%"},
        {150, 300, 5, " 50%"},
        {150, 300, 4, ""},
        {150, 300, 1, ""},
    };
    for (const LineCase& c : cases) {
        const std::string line = cli::ProgressLine(c.done, c.total, c.columns);
        EXPECT_EQ(line, c.line) << c.columns << " columns";
        EXPECT_LT(static_cast<int>(line.size()), c.columns) << c.columns << " columns";
    }
}
}  // namespace
