#pragma once
// The runner's command line, read with getopt_long. Every problem is found here, before any
// work: one sentence that names the culprit, and the caller adds the hint to --help.
#include <cstdint>
#include <string>

namespace cli {
enum class Format { Text, Csv };

struct Options {
    std::int32_t rows = 10000;  // the window's row limit
    std::int32_t every = 1;
    Format format = Format::Text;
    std::string separator;  // of the text format; empty: the one of LC_NUMERIC
    bool quiet = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Usage } action = Action::Run;
    Options options;
    std::string problem;  // for Usage: what is wrong, without the program name
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The --help text.
std::string HelpText();
}  // namespace cli
