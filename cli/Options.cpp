#include "cli/Options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <utility>

#include "cli/CharacterClass.h"
#include "cli/Steps.h"
#include "cli/platform/Platform.h"
#include "vcl/core/Quote.h"

namespace cli {
namespace {
using vcl::Quote;

// Values longer than this are refused unread: no count or format name comes near it.
constexpr std::size_t kLongestValue = 64;

// A whole number in lo..hi written as plain decimal digits, the whole text and nothing else.
bool ReadCount(const char* name, const char* text, std::int64_t lo, std::int64_t hi,
               std::int64_t& value, std::string& problem) {
    const std::string_view s(text);
    if (s.size() > kLongestValue) {
        problem = std::string(name) + ": the value " + Quote(s) + " is too long";
        return false;
    }
    bool digitsOnly = !s.empty();
    for (char c : s) digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (!digitsOnly) {
        problem = std::string(name) + ": " + Quote(s) + " is not a whole number";
        return false;
    }
    std::int64_t v = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    if (result.ec != std::errc() || v < lo || v > hi) {
        problem = std::string(name) + ": " + std::string(s) + " is out of range (" +
                  std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return false;
    }
    value = v;
    return true;
}

// A decimal separator the text lines can carry: one character that no number is written with
// (digits, the signs, the letters of an exponent, INF and NAN), that ends no field or line (a
// space, a tab, a line end or another control character) and that stands on its own (no
// combining mark, no invisible format character): punctuation or a symbol, by its Unicode
// category, other than a plus or minus sign of any form.
bool ReadSeparator(const char* text, std::string& value, std::string& problem) {
    const std::string_view s(text);
    const std::size_t length = vcl::Utf8CharacterLength(s);
    if (length == 0 || length != s.size()) {
        problem = "--separator: " + Quote(s) + " is not one character";
        return false;
    }
    const char32_t c = CodePointOf(s);
    if (!IsPunctuationOrSymbol(c) || IsPlusOrMinusSign(c)) {
        problem = "--separator: " + Quote(s) +
                  " cannot separate the digits (a punctuation mark or symbol, no plus or minus "
                  "sign of any form; no "
                  "digit, letter, space or control)";
        return false;
    }
    value = s;
    return true;
}

// What getopt reports of an unknown short option character: glibc's and MinGW's getopt one
// byte of it; musl's (WebAssembly) a character, which in the C locale is a byte of 0x80 and
// above as U+DF80 and above, and in a UTF-8 locale the whole character; as UTF-8.
std::string ReportedCharacter(int code) {
    if (code <= 0xFF) return std::string(1, static_cast<char>(code));
    if (code >= 0xDF80 && code <= 0xDFFF) return std::string(1, static_cast<char>(code - 0xDF00));
    std::string bytes;
    const auto c = static_cast<unsigned>(code);
    const auto continuation = [](unsigned bits) { return static_cast<char>(0x80 | (bits & 0x3F)); };
    if (c < 0x800) {
        bytes = {static_cast<char>(0xC0 | (c >> 6)), continuation(c)};
    } else if (c < 0x10000) {
        bytes = {static_cast<char>(0xE0 | (c >> 12)), continuation(c >> 6), continuation(c)};
    } else {
        bytes = {static_cast<char>(0xF0 | (c >> 18)), continuation(c >> 12), continuation(c >> 6),
                 continuation(c)};
    }
    return bytes;
}

// The unknown short option getopt stopped at, as the user typed it: the dash and the whole
// character, where getopt may report one byte of it. No option of this program is short, so it
// is the first character after the dash; getopt has moved optind past that argument when the
// character was its last byte, and left optind on it otherwise.
std::string ShortOption(int argc, char** argv, int code) {
    const std::string reported = ReportedCharacter(code);
    const auto startsWithIt = [&](std::string_view argument) {
        return argument.size() >= 1 + reported.size() && argument[0] == '-' &&
               argument.substr(1, reported.size()) == reported;
    };
    const std::string_view previous = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    std::string_view argument = optind < argc ? argv[optind] : "";
    if (previous.size() == 2 && startsWithIt(previous)) argument = previous;
    if (!startsWithIt(argument)) return "-" + reported;
    const std::size_t length = vcl::Utf8CharacterLength(argument.substr(1));
    return std::string(argument.substr(0, 1 + (length == 0 ? 1 : length)));
}

// What is wrong with `step` as an end of the range, given as option `name`: nothing ("") when
// the run of `rows` rows computes it.
std::string OutsideTheRun(const char* name, std::int64_t step, std::int64_t rows) {
    const std::int64_t runLast = LastStepOf(rows);
    const std::string rowsGiven = "--rows " + std::to_string(rows);
    if (runLast == 0)
        return std::string(name) + ": the run computes no step (" + rowsGiven +
               "; the window fills at row 50)";
    if (step > runLast)
        return std::string(name) + ": " + std::to_string(step) +
               " is past the last step of the run, " + std::to_string(runLast) + " (" + rowsGiven +
               ")";
    return "";
}

// The range of steps against the run: each given end inside it, the first not after the last.
// The last step, unless given, becomes the run's last.
std::string ResolveSteps(bool firstGiven, bool lastGiven, Options& options) {
    std::string problem;
    if (firstGiven) problem = OutsideTheRun("--first-step", options.firstStep, options.rows);
    if (problem.empty() && lastGiven)
        problem = OutsideTheRun("--last-step", options.lastStep, options.rows);
    if (!problem.empty()) return problem;
    if (!lastGiven) options.lastStep = LastStepOf(options.rows);
    if (options.firstStep > options.lastStep && firstGiven && lastGiven)
        return "--first-step " + std::to_string(options.firstStep) + " is after --last-step " +
               std::to_string(options.lastStep);
    return "";
}

// x87 (the processor's unit, where it has one) or portable (the same bits in integer code).
bool ReadArithmetic(const char* text, dmatrix::arithmetic::Arithmetic& arithmetic,
                    std::string& problem) {
    using dmatrix::arithmetic::Arithmetic;
    const std::string_view value(text);
    if (value.size() > kLongestValue) {
        problem = "--arithmetic: the value " + Quote(text) + " is too long";
        return false;
    }
    if (value == "portable") arithmetic = Arithmetic::kPortable;
    else if (value == "x87") arithmetic = Arithmetic::kX87;
    else {
        problem = "--arithmetic: " + Quote(text) + " is not one of x87, portable";
        return false;
    }
    if (!dmatrix::arithmetic::Available(arithmetic)) {
        problem = "--arithmetic: this processor has no x87 unit (only portable)";
        return false;
    }
    return true;
}

ParsedCommandLine Usage(std::string problem) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::Usage;
    parsed.problem = std::move(problem);
    return parsed;
}

// The rows' readers: each lands its value in its own field of the options.
bool LandCount(const OptionRow& row, const char* text, std::int64_t& field, std::string& problem) {
    return ReadCount(("--" + std::string(row.name)).c_str(), text, row.lo, row.hi, field, problem);
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// Codes getopt answers for the rows: above any character, so that a short-option code can
// never be mistaken for one.
constexpr int kFirstCode = 256;

const OptionRow* RowOf(int code) {
    const std::vector<OptionRow>& table = OptionTable();
    if (code < kFirstCode || code >= kFirstCode + static_cast<int>(table.size())) return nullptr;
    return &table[static_cast<std::size_t>(code - kFirstCode)];
}

std::string NameOf(int code) {
    if (const OptionRow* row = RowOf(code)) return std::string("--") + row->name;
    return std::string("-") + static_cast<char>(code);
}

// getopt_long's view of the table.
const std::vector<option>& LongOptions() {
    static const std::vector<option> options = [] {
        std::vector<option> list;
        int code = kFirstCode;
        for (const OptionRow& row : OptionTable())
            list.push_back({row.name, row.value == nullptr ? no_argument : required_argument,
                            nullptr, code++});
        list.push_back({nullptr, 0, nullptr, 0});
        return list;
    }();
    return options;
}

// The help's lines for `rows` (consecutive rows with no help of their own share the lines of
// the row before them): each name in a column `width` wide, its help to the right.
std::string HelpLines(const std::vector<const OptionRow*>& rows, std::size_t width,
                      std::string OptionRow::*help) {
    std::string text;
    std::size_t i = 0;
    while (i < rows.size()) {
        std::vector<std::string> names;
        std::string lines = rows[i]->*help;
        do {
            names.push_back(std::string("--") + rows[i]->name +
                            (rows[i]->value != nullptr ? std::string(" ") + rows[i]->value : ""));
            ++i;
        } while (i < rows.size() && (rows[i]->*help).empty());
        std::size_t n = 0;
        for (std::size_t at = 0; at < lines.size(); ++n) {
            const std::size_t end = lines.find('\n', at) + 1;
            std::string name = n < names.size() ? names[n] : "";
            name.resize(std::max(width, name.size() + 1), ' ');
            text += "  " + name + lines.substr(at, end - at);
            at = end;
        }
    }
    return text;
}
}  // namespace

const std::vector<OptionRow>& OptionTable() {
    using Programs = OptionRow::Programs;
    static const std::vector<OptionRow> table = {
        {"rows", "N", 1, kMaxRows,
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) { return LandCount(row, text, parsed.options.rows, problem); },
         [](const Options& o) { return Number(o.rows); }, Programs::Both,
         "rows to stream, 1 to 1000000000 (default 10000, the window's\n"
         "limit)\n"},
        {"every", "K", 1, kMaxRows,
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) { return LandCount(row, text, parsed.options.every, problem); },
         [](const Options& o) { return Number(o.every); }, Programs::Both,
         "print every K-th compute step of the run, always its first and\n"
         "its last (1 to 1000000000, default 1)\n"},
        {"format", "FORMAT", 0, 0,
         [](const OptionRow&, const char* text, ParsedCommandLine& parsed, std::string& problem) {
             const std::string_view value(text);
             if (value.size() > kLongestValue)
                 problem = "--format: the value " + Quote(value) + " is too long";
             else if (value == "text") parsed.options.format = Format::Text;
             else if (value == "csv") parsed.options.format = Format::Csv;
             else problem = "--format: " + Quote(value) + " is not one of text, csv";
             return problem.empty();
         },
         [](const Options& o) { return Number(static_cast<int>(o.format)); }, Programs::Both,
         "text (default): the step, then X2[0][0] and det with the digits\n"
         "the window shows and the decimal separator " +
             HelpOfThisSystem().separatorSource +
             "csv: step,rows,x2_00,det,x2_00_bits,det_bits with both values\n"
             "to 21 significant digits and as 20-hex-digit 80-bit images\n"
             "(sign and exponent, then significand)\n"},
        {"separator", "CHAR", 0, 0,
         [](const OptionRow&, const char* text, ParsedCommandLine& parsed, std::string& problem) {
             return ReadSeparator(text, parsed.options.separator, problem);
         },
         [](const Options& o) { return o.separator; }, Programs::Both,
         "the decimal separator of the text format instead (one punctuation\n"
         "mark or symbol, no plus or minus sign of any form; no digit,\n"
         "letter, space or control)\n"},
        {"first-step", "S", 1, LastStepOf(kMaxRows),
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) {
             return LandCount(row, text, parsed.options.firstStep, problem);
         },
         [](const Options& o) { return Number(o.firstStep); }, Programs::Both,
         "compute only steps S to E, numbered as in the whole run (default\n"
         "1 and the run's last step): the outputs of consecutive ranges,\n"
         "one after the other, are the whole run's output byte for byte;\n"
         "the csv header comes with step 1 only\n"},
        {"last-step", "E", 1, LastStepOf(kMaxRows),
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) {
             return LandCount(row, text, parsed.options.lastStep, problem);
         },
         [](const Options& o) { return Number(o.lastStep); }, Programs::Both, ""},
        {"jobs", "N", 1, kMaxJobs,
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) {
             std::int64_t jobs = 0;
             if (!LandCount(row, text, jobs, problem)) return false;
             parsed.options.jobs = static_cast<int>(jobs);
             return true;
         },
         nullptr,  // a rank's own: its host's CPUs
         Programs::Both,
         "compute on N threads, 1 to 1024 (default: one for every CPU this\n"
         "process may run on); 1 computes on the main thread; the output\n"
         "is the same for every N\n"},
        {"arithmetic", "A", 0, 0,
         [](const OptionRow&, const char* text, ParsedCommandLine& parsed, std::string& problem) {
             return ReadArithmetic(text, parsed.options.arithmetic, problem);
         },
         [](const Options& o) { return Number(static_cast<int>(o.arithmetic)); }, Programs::Both,
         "x87 (the processor's unit; the default where it has one) or\n"
         "portable (the same 80-bit operations in integer code): the\n"
         "output is the same bytes with either\n"},
        {"quiet", nullptr, 0, 0,
         [](const OptionRow&, const char*, ParsedCommandLine& parsed, std::string&) {
             parsed.options.quiet = true;
             return true;
         },
         [](const Options& o) { return Number(o.quiet); }, Programs::Both, "no per-step lines\n"},
        {"output", "FILE", 0, 0,
         [](const OptionRow&, const char* text, ParsedCommandLine& parsed, std::string& problem) {
             if (*text == '\0') problem = "--output: the file name is empty";
             else parsed.options.output = text;
             return problem.empty();
         },
         [](const Options& o) { return o.output; }, Programs::Both,
         "the step lines into FILE instead of standard output, as safely\n"
         "as the shell's > FILE: what a > would refuse is refused at the\n"
         "start; the lines go to a temporary file beside FILE that\n"
         "replaces it, durably, only when the run succeeds, keeping its\n" +
             HelpOfThisSystem().output,
         "every rank writes its own lines into FILE (MPI-IO), and a\n"
         "write error ends the job with 1; where a rank does not see\n"
         "the same file (no shared file system), or FILE is a pipe\n"
         "or a device, rank 0 writes every line. Without it rank 0\n"
         "writes every line to standard output, which under mpirun\n"
         "is mpirun's forwarding: a full disk or a closed descriptor\n"
         "behind mpirun is not seen by the program, and a reader\n"
         "that goes away ends the job as mpirun decides.\n"},
        {"mpi-io", nullptr, 0, 0,
         [](const OptionRow&, const char*, ParsedCommandLine& parsed, std::string&) {
             parsed.options.mpiIo = true;
             return true;
         },
         [](const Options& o) { return Number(o.mpiIo); }, Programs::Mpi, "",
         "with --output: every rank writes its own lines, or the job\n"
         "ends with 1 naming a rank that does not see the file\n"},
        {"rank-timeout", "SECS", 0, kMaxRankTimeout,
         [](const OptionRow& row, const char* text, ParsedCommandLine& parsed,
            std::string& problem) {
             return LandCount(row, text, parsed.options.rankTimeout, problem);
         },
         [](const Options& o) { return Number(o.rankTimeout); }, Programs::Mpi, "",
         "end the job (exit 4, as for a message of a rank that is\n"
         "not what was due) when a rank has waited SECS seconds\n"
         "for another one (a stopped or hung rank), 1 to 86400;\n"
         "0, the default, waits for ever (a paused reader of\n"
         "standard output holds every rank back too)\n"},
        {"help", nullptr, 0, 0,
         [](const OptionRow&, const char*, ParsedCommandLine& parsed, std::string&) {
             parsed.action = ParsedCommandLine::Action::Help;
             return true;
         },
         nullptr, Programs::Both, "show this help and exit\n"},
        {"version", nullptr, 0, 0,
         [](const OptionRow&, const char*, ParsedCommandLine& parsed, std::string&) {
             // --help wins, wherever it stands.
             if (parsed.action != ParsedCommandLine::Action::Help)
                 parsed.action = ParsedCommandLine::Action::Version;
             return true;
         },
         nullptr, Programs::Both, "show the version and exit\n"},
    };
    return table;
}

std::string UsageError(const std::string& program, const std::string& problem) {
    return program + ": " + problem + "\nTry '" + program + " --help' for more information.\n";
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    const std::vector<OptionRow>& table = OptionTable();
    opterr = 0;  // the messages are ours
    optind = 0;  // start over, also for a second call in one process
    std::vector<bool> given(table.size());
    const auto wasGiven = [&](std::string_view name) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].name == name) return bool(given[i]);
        return false;
    };
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?'.
        const int code = getopt_long(argc, argv, ":", LongOptions().data(), nullptr);
        if (code == -1) break;
        if (const OptionRow* row = RowOf(code)) {
            // Given twice, one of the two would be silently ignored, whichever wins.
            const auto index = static_cast<std::size_t>(code - kFirstCode);
            if (given[index]) return Usage("option '" + NameOf(code) + "' is given more than once");
            given[index] = true;
            if (row->programs == OptionRow::Programs::Mpi && parsed.mpiOption.empty())
                parsed.mpiOption = NameOf(code);
            std::string problem;
            if (!row->land(*row, optarg, parsed, problem)) return Usage(problem);
            continue;
        }
        if (code == ':') {
            // MinGW's getopt_long (BSD's) also answers ':' for a value given to an option
            // that takes none, where glibc's answers '?'.
            const OptionRow* row = RowOf(optopt);
            if (row != nullptr && row->value == nullptr)
                return Usage("option '" + NameOf(optopt) + "' takes no value");
            return Usage("option '" + NameOf(optopt) + "' needs a value");
        }
        // optopt names a known long option given a value it does not take, a short option
        // letter, or (0) a long option that does not exist.
        if (RowOf(optopt) != nullptr)
            return Usage("option '" + NameOf(optopt) + "' takes no value");
        if (optopt != 0) return Usage("unknown option " + Quote(ShortOption(argc, argv, optopt)));
        std::string_view text = argv[optind - 1];
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) text = text.substr(0, equals);
        return Usage("unknown option " + Quote(text));
    }
    if (optind < argc) return Usage("unexpected argument " + Quote(argv[optind]));
    if (wasGiven("separator") && parsed.options.format == Format::Csv)
        return Usage("option '--separator' is for the text format (csv always writes a point)");
    const std::string steps =
        ResolveSteps(wasGiven("first-step"), wasGiven("last-step"), parsed.options);
    if (!steps.empty()) return Usage(steps);
    return parsed;
}

std::string AgreedRun(const ParsedCommandLine& parsed) {
    std::string run = std::to_string(static_cast<int>(parsed.action)) + '\n';
    for (const OptionRow& row : OptionTable())
        if (row.agreed != nullptr)
            run += std::string(row.name) + '=' + row.agreed(parsed.options) + '\n';
    return run;
}

std::string HelpText(const std::string& program) {
    const bool mpi = program == "streamdet-mpi";
    std::vector<const OptionRow*> listed;
    std::vector<const OptionRow*> mpiListed;
    for (const OptionRow& row : OptionTable()) {
        if (!row.help.empty() || row.mpiHelp.empty()) listed.push_back(&row);
        if (!row.mpiHelp.empty()) mpiListed.push_back(&row);
    }
    std::string text = mpi ? "Usage: mpirun -n P streamdet-mpi [OPTION]...\n"
                           : "Usage: " + program + " [OPTION]...\n";
    text +=
        "Streams rows of 50 pseudo-random values in (0, 1] through a 50x50 sliding window X,\n"
        "as the streamdet window does, and after every row, once the window is full, computes\n"
        "X2 = X*X and det(X2) in 80-bit precision. Prints the results of the compute steps,\n"
        "numbered from 1 (the pass that fills the window).\n"
        "\n" +
        HelpLines(listed, 17, &OptionRow::help) + "\n" + HelpOfThisSystem().separatorNote +
        "\n"
        "A summary (rows, compute steps, seconds, steps per second, peak memory) goes to\n"
        "standard error at the end; while it runs, a progress bar as wide as the terminal\n"
        "when standard error is one.\n"
        "\n" +
        HelpOfThisSystem().stop +
        "\n"
        "Exit status: 0 when done, also when the reader of standard output went away;\n"
        "1 when standard output or the --output file cannot be written; 2 for a bad\n"
        "command line; 3 when memory runs out or the worker threads cannot be started;\n" +
        HelpOfThisSystem().stopStatus;
    if (mpi)
        text +=
            "\n"
            "Under mpirun, the ranks share the range of steps in blocks that rank 0 hands\n"
            "out as each rank is ready for more, so a slower rank takes fewer (--jobs may\n"
            "differ between ranks; every other option must be the same on all of them). The\n"
            "output is that of streamdet-cli with the same options. Only rank 0 speaks.\n"
            "\n" +
            HelpLines(mpiListed, 21, &OptionRow::mpiHelp) +
            "\n"
            "A signal or a failure on any rank ends every rank after whole lines, with the\n"
            "status the runner gives it; a rank that dies ends the job non-zero.\n";
    return text;
}
}  // namespace cli
