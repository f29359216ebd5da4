#include "cli/Progress.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

#include "cli/platform/Platform.h"

namespace cli {
namespace {
constexpr int kDefaultColumns = 80;
constexpr int kLongestBar = 40;
constexpr int kShortestBar = 10;

// Set by SIGWINCH: the terminal's width is to be asked again.
volatile std::sig_atomic_t resized = 0;
extern "C" void NoteResize(int) { resized = 1; }

// The width of the terminal of standard error, or 80 when it tells none.
int TerminalColumns() {
    const int columns = StandardErrorColumns();
    return columns > 0 ? columns : kDefaultColumns;
}
}  // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, int columns,
                         const std::string& program) {
    const std::string name = program + ": ";
    const int room = std::max(columns, 1) - 1;
    // Counts of at most 10^9: no overflow in 64 bits.
    const auto percent = static_cast<int>(done * 100 / total);
    char text[40];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    const std::string percentText = text;
    std::snprintf(text, sizeof text, " %lld/%lld steps", static_cast<long long>(done),
                  static_cast<long long>(total));
    const std::string counts = text;
    const auto size = [](const std::string& s) { return static_cast<int>(s.size()); };
    // "[" + bar + "] " before the percentage.
    const auto barRoom = [&](int used) { return room - used - 3; };

    // Pieces are reserved at their smallest size, the percentage first: at 80 columns, 4200 of
    // 10000 takes 4 + 13 + 17 + 15 = 49 of 79 characters.
    int used = size(percentText);
    if (used > room) return "";
    const bool bar = barRoom(used) >= kShortestBar;
    if (bar) used += kShortestBar + 3;
    const bool withCounts = bar && used + size(counts) <= room;
    if (withCounts) used += size(counts);
    const bool withName = bar && used + size(name) <= room;
    if (withName) used += size(name);

    std::string line = withName ? name : "";
    if (bar) {
        // The slack widens the bar: with 49 of 79 used, 10 + 79 - 49 gives 40, of which 4200 * 40
        // / 10000 = 16 are filled. A done above total would make the unfilled count negative.
        const int width = std::min(kLongestBar, kShortestBar + room - used);
        const auto filled = static_cast<int>(done * width / total);
        line += "[";
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(width - filled), '.');
        line += "] ";
    }
    line += percentText;
    if (withCounts) line += counts;
    return line;
}

Progress::Progress(bool enabled, std::int64_t steps, std::string program)
    : enabled_(enabled), steps_(steps), program_(std::move(program)) {
    if (!enabled_) return;
    columns_ = TerminalColumns();
    resized = 0;
    FollowResizes(NoteResize);
}

Progress::~Progress() {
    if (enabled_) StopFollowingResizes();
}

void Progress::Update(std::int64_t done) {
    if (!enabled_) return;
    const bool resize = resized != 0;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && !resize && done != steps_ && now - last_ < std::chrono::milliseconds(100)) return;
    if (resize) {
        resized = 0;
        columns_ = TerminalColumns();
    }
    last_ = now;
    shown_ = true;
    const std::string line = ProgressLine(done, steps_, columns_, program_);
    // What is left of a longer bar is covered, as far as the terminal is wide now.
    const std::size_t padding = Covered() > line.size() ? Covered() - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(padding), "");
    std::fflush(stderr);
    drawn_ = line.size();
}

std::size_t Progress::Covered() const {
    // After a shrink from 80 to 40 columns, a 79-character bar counts as 39; wiping more would
    // wrap.
    return std::min(drawn_, static_cast<std::size_t>(columns_ - 1));
}

void Progress::Clear() {
    if (!enabled_ || !shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(Covered()), "");
    std::fflush(stderr);
    shown_ = false;
    drawn_ = 0;
}
}  // namespace cli
