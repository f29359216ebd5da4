#include "cli/Options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <utility>

#include "cli/Run.h"

namespace cli {
namespace {
// Values above any character, so that a short-option code can never be mistaken for one.
enum OptionCode : int { kRows = 256, kEvery, kFormat, kQuiet, kHelp, kVersion };

const option kLongOptions[] = {
    {"rows", required_argument, nullptr, kRows},
    {"every", required_argument, nullptr, kEvery},
    {"format", required_argument, nullptr, kFormat},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string NameOf(int code) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(code);
}

bool TakesNoValue(int code) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return o->has_arg == no_argument;
    return false;
}

// Values longer than this are refused unread: no count or format name comes near it.
constexpr std::size_t kLongestValue = 64;
// What a message quotes of the user's text, at most: enough to recognise it.
constexpr std::size_t kLongestQuote = 40;

// The user's text as a message quotes it, on one line: control characters escaped, and a
// long text cut (at a character boundary) with the length of the whole.
std::string Quote(std::string_view text) {
    std::string quoted = "'";
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Cut before a character that starts past the limit, not inside a UTF-8 sequence
        // (at most 4 bytes: bytes that are no text at all are cut all the same).
        const bool continuation = (byte & 0xC0u) == 0x80u;
        if (quoted.size() > kLongestQuote && (!continuation || quoted.size() > kLongestQuote + 3))
            break;
        if (byte < 0x20 || byte == 0x7F) {
            static const char* hex = "0123456789abcdef";
            quoted += "\\x";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 15];
        } else {
            quoted += text[i];
        }
    }
    if (i < text.size()) quoted += "...' (" + std::to_string(text.size()) + " bytes)";
    else quoted += "'";
    return quoted;
}

// A whole number in lo..hi written as plain decimal digits, the whole text and nothing else.
bool ReadCount(const char* name, const char* text, std::int32_t lo, std::int32_t hi,
               std::int32_t& value, std::string& problem) {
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
    value = static_cast<std::int32_t>(v);
    return true;
}

ParsedCommandLine Usage(std::string problem) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::Usage;
    parsed.problem = std::move(problem);
    return parsed;
}
}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    opterr = 0;  // the messages are ours
    optind = 0;  // start over, also for a second call in one process
    bool help = false;
    bool version = false;
    bool given[kVersion + 1] = {};
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?'.
        const int code = getopt_long(argc, argv, ":", kLongOptions, nullptr);
        if (code == -1) break;
        // Given twice, one of the two would be silently ignored, whichever wins.
        if (code >= kRows && code <= kVersion) {
            if (given[code]) return Usage("option '" + NameOf(code) + "' is given more than once");
            given[code] = true;
        }
        std::string problem;
        switch (code) {
            case kRows:
                if (!ReadCount("--rows", optarg, 1, kMaxRows, parsed.options.rows, problem))
                    return Usage(problem);
                break;
            case kEvery:
                if (!ReadCount("--every", optarg, 1, kMaxRows, parsed.options.every, problem))
                    return Usage(problem);
                break;
            case kFormat:
                if (std::string_view(optarg).size() > kLongestValue)
                    return Usage("--format: the value " + Quote(optarg) + " is too long");
                if (std::string_view(optarg) == "text") parsed.options.format = Format::Text;
                else if (std::string_view(optarg) == "csv") parsed.options.format = Format::Csv;
                else return Usage("--format: " + Quote(optarg) + " is not one of text, csv");
                break;
            case kQuiet:
                parsed.options.quiet = true;
                break;
            case kHelp:
                help = true;
                break;
            case kVersion:
                version = true;
                break;
            case ':':
                // MinGW's getopt_long (BSD's) also answers ':' for a value given to an option
                // that takes none, where glibc's answers '?'.
                if (TakesNoValue(optopt))
                    return Usage("option '" + NameOf(optopt) + "' takes no value");
                return Usage("option '" + NameOf(optopt) + "' needs a value");
            default: {
                // optopt names a known long option given a value it does not take, a short
                // option letter, or (0) a long option that does not exist.
                if (optopt >= kRows) return Usage("option '" + NameOf(optopt) + "' takes no value");
                if (optopt != 0) return Usage("unknown option " + Quote(NameOf(optopt)));
                std::string_view text = argv[optind - 1];
                const auto equals = text.find('=');
                if (equals != std::string_view::npos) text = text.substr(0, equals);
                return Usage("unknown option " + Quote(text));
            }
        }
    }
    if (optind < argc) return Usage("unexpected argument " + Quote(argv[optind]));
    if (help) parsed.action = ParsedCommandLine::Action::Help;
    else if (version) parsed.action = ParsedCommandLine::Action::Version;
    return parsed;
}

std::string HelpText() {
    return "Usage: streamdet-cli [OPTION]...\n"
           "Streams rows of 50 pseudo-random values in (0, 1] through a 50x50 sliding window X,\n"
           "as the streamdet window does, and after every row, once the window is full, computes\n"
           "X2 = X*X and det(X2) in 80-bit precision. Prints the results of the compute steps,\n"
           "numbered from 1 (the pass that fills the window).\n"
           "\n"
           "  --rows N         rows to stream, 1 to 1000000 (default 10000, the window's limit)\n"
           "  --every K        print every K-th compute step, always the first and the last\n"
           "                   (1 to 1000000, default 1)\n"
           "  --format FORMAT  text (default): the step, then X2[0][0] and det as the window\n"
           "                   shows them, with the locale's decimal separator (LC_NUMERIC)\n"
           "                   csv: step,rows,x2_00,det,x2_00_bits,det_bits with both values\n"
           "                   to 21 significant digits and as 20-hex-digit 80-bit images\n"
           "                   (sign and exponent, then significand)\n"
           "  --quiet          no per-step lines\n"
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "A summary (rows, compute steps, seconds, steps per second, peak memory) goes to\n"
           "standard error at the end; while it runs, a progress bar when standard error is a\n"
           "terminal.\n"
           "\n"
           "Exit status: 0 when done, also when the reader of standard output went away;\n"
           "1 when standard output cannot be written; 2 for a bad command line.\n";
}
}  // namespace cli
