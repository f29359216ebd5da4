#pragma once
// The runner's progress bar: one line on standard error, redrawn in place, that fits the
// terminal's width (and follows it when the terminal is resized), so that it never wraps and
// each redraw covers the last.
#include <chrono>
#include <cstdint>
#include <string>

namespace cli {
// The bar's text for `done` of `total` steps (1 <= total) in a terminal `columns` wide, at most
// columns - 1 characters (the last column would wrap on some terminals). The fullest form is
// "streamdet-cli: [####....] 42% 4200/10000 steps" with a bar of at most 40; narrower, the bar
// shrinks to 10, then the program name goes, then the step counts, then the bar; the
// percentage goes last, and under 5 columns the text is empty.
std::string ProgressLine(std::int64_t done, std::int64_t total, int columns,
                         const std::string& program = "streamdet-cli");

class Progress {
public:
    // Draws only when `enabled` (standard error is a terminal); follows SIGWINCH meanwhile.
    Progress(bool enabled, std::int64_t steps, std::string program = "streamdet-cli");
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redraws for `done` steps written: at most ten times a second, and always at the last
    // step and after a resize.
    void Update(std::int64_t done);
    // Wipes the bar (the cursor ends at the start of the line); the next Update draws it again.
    void Clear();

private:
    // The characters of the last bar that are on the screen as it is wide now.
    std::size_t Covered() const;

    bool enabled_;
    std::int64_t steps_;
    std::string program_;
    int columns_ = 80;
    std::size_t drawn_ = 0;  // characters of the bar on the screen; 0: none
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};
}  // namespace cli
