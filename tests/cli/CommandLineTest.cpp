// The runner's command line and its exits, on the real binary: usage errors before any work,
// --help and --version, a run too short to compute, write failures and a reader that left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/cli/Process.h"
#include "tests/support/RunLength.h"
#include "vcl/core/Quote.h"
#include "vcl/core/float80/Extended.h"

namespace {
// Reads the terminal's side of a pty until the child's side closes (EIO), so the terminal
// never fills up; `until` (if given) returns early once what was read so far satisfies it.
void ReadTerminal(int master, std::string& terminal,
                  const std::function<bool(const std::string&)>& until = nullptr) {
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
        terminal.append(buffer, static_cast<std::size_t>(n));
        if (until && until(terminal)) return;
    }
}
const char* const kTry = "Try 'streamdet-cli --help' for more information.\n";

struct BadCommandLine {
    std::vector<std::string> args;
    std::string message;  // the first line of standard error, without the program name
};

// A --separator value that is one character, but not one the digits can be separated with.
BadCommandLine NotASeparator(const std::string& value, const std::string& quoted) {
    return {{"--separator", value},
            "--separator: " + quoted +
                " cannot separate the digits (a punctuation mark or symbol, no plus or minus sign "
                "of any form; no digit, "
                "letter, space or control)"};
}

void PrintTo(const BadCommandLine& c, std::ostream* os) {
    for (const auto& arg : c.args) *os << arg << ' ';
}

class BadOption : public ::testing::TestWithParam<BadCommandLine> {};

// An empty standard output also shows that no step was run: a valid run of one window
// would have printed its line.
// Whether every argument is UTF-8: a Windows command line is UTF-16, so bytes that are no
// UTF-8 never reach a Windows program.
bool AllUtf8(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        for (std::size_t at = 0; at < arg.size();) {
            const std::size_t length = vcl::Utf8CharacterLength(std::string_view(arg).substr(at));
            if (length == 0) return false;
            at += length;
        }
    return true;
}

TEST_P(BadOption, ExitsTwoWithOneLineAndTheHintAndNoOutput) {
    if (testsupport::runner::RunnerTakesTextArguments() && !AllUtf8(GetParam().args))
        GTEST_SKIP() << "bytes that are no UTF-8 cannot reach a Windows program or Node.js";
    const testsupport::runner::Finished f = testsupport::runner::Run(GetParam().args);
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "streamdet-cli: " + GetParam().message + "\n" + kTry);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadOption,
    ::testing::Values(
        BadCommandLine{{"--rows", "0"}, "--rows: 0 is out of range (1 to 1000000000)"},
        BadCommandLine{{"--rows", "1000000001"},
                       "--rows: 1000000001 is out of range (1 to 1000000000)"},
        BadCommandLine{{"--rows=99999999999999999999"},
                       "--rows: 99999999999999999999 is out of range (1 to 1000000000)"},
        BadCommandLine{{"--rows", "-5"}, "--rows: '-5' is not a whole number"},
        BadCommandLine{{"--rows", "1e4"}, "--rows: '1e4' is not a whole number"},
        BadCommandLine{{"--rows", " 60"}, "--rows: ' 60' is not a whole number"},
        BadCommandLine{{"--rows="}, "--rows: '' is not a whole number"},
        BadCommandLine{{"--rows", "60", "--every", "0"},
                       "--every: 0 is out of range (1 to 1000000000)"},
        BadCommandLine{{"--every", "x"}, "--every: 'x' is not a whole number"},
        BadCommandLine{{"--format", "xml"}, "--format: 'xml' is not one of text, csv"},
        BadCommandLine{{"--format", "CSV"}, "--format: 'CSV' is not one of text, csv"},
        BadCommandLine{{"--rows"}, "option '--rows' needs a value"},
        BadCommandLine{{"--rows", "60", "--format"}, "option '--format' needs a value"},
        BadCommandLine{{"--quiet=yes"}, "option '--quiet' takes no value"},
        BadCommandLine{{"--frobnicate"}, "unknown option '--frobnicate'"},
        BadCommandLine{{"--colour=red"}, "unknown option '--colour'"},
        BadCommandLine{{"-q"}, "unknown option '-q'"},
        BadCommandLine{{"--rows", "60", "60"}, "unexpected argument '60'"},
        // Given twice, one value would be dropped silently: refused, also when both agree.
        BadCommandLine{{"--rows", "60", "--rows", "70"}, "option '--rows' is given more than once"},
        BadCommandLine{{"--every=5", "--rows", "60", "--every", "5"},
                       "option '--every' is given more than once"},
        BadCommandLine{{"--format", "csv", "--form=text"},
                       "option '--format' is given more than once"},
        BadCommandLine{{"--quiet", "--quiet"}, "option '--quiet' is given more than once"},
        BadCommandLine{{"--help", "--help"}, "option '--help' is given more than once"},
        // What the user typed is quoted on one line: control characters escaped.
        BadCommandLine{{"--rows", "6\n0"}, "--rows: '6\\x0a0' is not a whole number"},
        BadCommandLine{{"--format", "csv\t"}, "--format: 'csv\\x09' is not one of text, csv"},
        BadCommandLine{{"--format", "csv\x7f"}, "--format: 'csv\\x7f' is not one of text, csv"},
        // Bytes that no terminal should obey: C1 controls (here CSI) and bytes that are no
        // UTF-8; a short option beyond ASCII is named whole, not by its first byte.
        BadCommandLine{{"--format",
                        "\xc2\x9b"
                        "31mcsv"},
                       "--format: '\\u009b31mcsv' is not one of text, csv"},
        BadCommandLine{{"--rows", "1\xff"}, "--rows: '1\\xff' is not a whole number"},
        BadCommandLine{{"-\xc3\xa9"}, "unknown option '-\xc3\xa9'"},
        BadCommandLine{{"-\xc3"}, "unknown option '-\\xc3'"},
        BadCommandLine{{"-\xe2\x82\xacx"}, "unknown option '-\xe2\x82\xac'"},
        BadCommandLine{{"--rows", "60", "-\xd1\x84"}, "unknown option '-\xd1\x84'"},
        BadCommandLine{{"--f\xc3\xb3rmat=csv"}, "unknown option '--f\xc3\xb3rmat'"},
        // The separator of the text lines: one character that cannot be read as part of a
        // number or end a field or a line.
        BadCommandLine{{"--separator", ""}, "--separator: '' is not one character"},
        BadCommandLine{{"--separator", ",,"}, "--separator: ',,' is not one character"},
        BadCommandLine{{"--separator", "\xd9"}, "--separator: '\\xd9' is not one character"},
        NotASeparator("\t", "'\\x09'"), NotASeparator("\n", "'\\x0a'"), NotASeparator(" ", "' '"),
        NotASeparator("\xc2\x85", "'\\u0085'"),  // NEXT LINE, a C1 control
        NotASeparator("7", "'7'"), NotASeparator("E", "'E'"), NotASeparator("-", "'-'"),
        NotASeparator("+", "'+'"),
        // Beyond ASCII, by the character's Unicode category.
        NotASeparator("\u0436", "'\u0436'"),  // ж, a letter
        NotASeparator("\u00e9", "'\u00e9'"),  // é
        NotASeparator("\u00a0", "'\u00a0'"),  // NO-BREAK SPACE
        NotASeparator("\u2028", "'\u2028'"),  // LINE SEPARATOR
        NotASeparator("\u0663", "'\u0663'"),  // ARABIC-INDIC DIGIT THREE
        NotASeparator("\u00b2", "'\u00b2'"),  // SUPERSCRIPT TWO, a number
        NotASeparator("\u0301", "'\u0301'"),  // a combining acute accent
        NotASeparator("\u200b", "'\u200b'"),  // ZERO WIDTH SPACE, a format character
        // Plus and minus signs of every form, by their Unicode names.
        NotASeparator("\u2212", "'\u2212'"),          // MINUS SIGN
        NotASeparator("\uff0b", "'\uff0b'"),          // FULLWIDTH PLUS SIGN
        NotASeparator("\u00b1", "'\u00b1'"),          // PLUS-MINUS SIGN
        NotASeparator("\u2213", "'\u2213'"),          // MINUS-OR-PLUS SIGN
        NotASeparator("\u2795", "'\u2795'"),          // HEAVY PLUS SIGN
        NotASeparator("\u2796", "'\u2796'"),          // HEAVY MINUS SIGN
        NotASeparator("\u207a", "'\u207a'"),          // SUPERSCRIPT PLUS SIGN
        NotASeparator("\u207b", "'\u207b'"),          // SUPERSCRIPT MINUS
        NotASeparator("\u208a", "'\u208a'"),          // SUBSCRIPT PLUS SIGN
        NotASeparator("\u208b", "'\u208b'"),          // SUBSCRIPT MINUS
        NotASeparator("\u02d7", "'\u02d7'"),          // MODIFIER LETTER MINUS SIGN
        NotASeparator("\ufb29", "'\ufb29'"),          // HEBREW LETTER ALTERNATIVE PLUS SIGN
        NotASeparator("\u2052", "'\u2052'"),          // COMMERCIAL MINUS SIGN
        NotASeparator("\ue000", "'\ue000'"),          // private use
        NotASeparator("\xcd\xb8", "'\xcd\xb8'"),      // U+0378, unassigned
        NotASeparator("\U0001d7ce", "'\U0001d7ce'"),  // MATHEMATICAL BOLD DIGIT ZERO
        BadCommandLine{{"--separator", ",", "--format", "csv"},
                       "option '--separator' is for the text format (csv always writes a point)"},
        BadCommandLine{{"--separator", ",", "--separator=,"},
                       "option '--separator' is given more than once"},
        // Threads: refused above 1024 rather than cut down, whatever the CPUs.
        BadCommandLine{{"--jobs", "0"}, "--jobs: 0 is out of range (1 to 1024)"},
        BadCommandLine{{"--jobs", "-1"}, "--jobs: '-1' is not a whole number"},
        BadCommandLine{{"--jobs", "1025"}, "--jobs: 1025 is out of range (1 to 1024)"},
        BadCommandLine{{"--jobs=18446744073709551617"},
                       "--jobs: 18446744073709551617 is out of range (1 to 1024)"},
        BadCommandLine{{"--jobs", "2", "--jobs", "2"}, "option '--jobs' is given more than once"},
        // The arithmetic: one of the two names, once.
        BadCommandLine{{"--arithmetic", "quad"},
                       "--arithmetic: 'quad' is not one of x87, portable"},
        BadCommandLine{{"--arithmetic", "X87"}, "--arithmetic: 'X87' is not one of x87, portable"},
        BadCommandLine{{"--arithmetic"}, "option '--arithmetic' needs a value"},
        BadCommandLine{{"--arithmetic", "portable", "--arithmetic=portable"},
                       "option '--arithmetic' is given more than once"},
        // A range of steps inside the run, its first not after its last.
        BadCommandLine{{"--first-step", "0"}, "--first-step: 0 is out of range (1 to 999999951)"},
        BadCommandLine{{"--last-step", "-3"}, "--last-step: '-3' is not a whole number"},
        BadCommandLine{{"--first-step", "300", "--last-step", "200"},
                       "--first-step 300 is after --last-step 200"},
        BadCommandLine{{"--rows", "300", "--first-step", "252"},
                       "--first-step: 252 is past the last step of the run, 251 (--rows 300)"},
        BadCommandLine{{"--last-step", "9952"},
                       "--last-step: 9952 is past the last step of the run, 9951 (--rows 10000)"},
        BadCommandLine{{"--last-step", "10000", "--first-step", "10000"},
                       "--first-step: 10000 is past the last step of the run, 9951 (--rows 10000)"},
        BadCommandLine{{"--rows", "49", "--last-step", "1"},
                       "--last-step: the run computes no step (--rows 49; the window fills at "
                       "row 50)"},
        BadCommandLine{{"--first-step", "1000000000"},
                       "--first-step: 1000000000 is out of range (1 to 999999951)"},
        // A bad option wins over --help: the command line is wrong either way.
        BadCommandLine{{"--help", "--rows", "0"}, "--rows: 0 is out of range (1 to 1000000000)"},
        BadCommandLine{{"--help", "--first-step", "2", "--last-step", "1"},
                       "--first-step 2 is after --last-step 1"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) {
        std::string name = std::to_string(info.index);
        for (const auto& arg : info.param.args)
            for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// x87 is there where the processor has the unit, and refused as a bad command line elsewhere.
TEST(CommandLine, X87ArithmeticWhereTheProcessorHasIt) {
    const testsupport::runner::Finished f =
        testsupport::runner::Run({"--rows", "50", "--arithmetic", "x87"});
    if (vcl::kHasX87) {
        EXPECT_EQ(f.exitCode, 0) << f.err;
        return;
    }
    EXPECT_EQ(f.exitCode, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, std::string("streamdet-cli: --arithmetic: this processor has no x87 unit "
                                 "(only portable)\n") +
                         kTry);
}

// An overlong value or name is refused with one short line: the message quotes its start and
// tells its length instead of echoing it all back.
TEST(CommandLine, OverlongValuesAreRefusedWithoutEchoingThem) {
    // Linux takes at most 128 KiB in one argument, Windows 32767 characters in the whole
    // command line.
    const bool windows = testsupport::runner::RunnerIsWindows();
    const std::size_t hugeSize = windows ? 30000 : 120000;
    const std::size_t longSize = windows ? 25000 : 100000;
    const std::string huge(hugeSize, '7');
    const std::string longWord(longSize, 'x');
    const auto bytes = [](std::size_t n) { return " (" + std::to_string(n) + " bytes)"; };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string forty7(40, '7');
    const std::string fortyX(40, 'x');
    std::vector<Case> cases = {
        {{"--rows", huge},
         "--rows: the value '" + forty7 + "...'" + bytes(hugeSize) + " is too long"},
        {{"--every=" + huge},
         "--every: the value '" + forty7 + "...'" + bytes(hugeSize) + " is too long"},
        {{"--format", longWord},
         "--format: the value '" + fortyX + "...'" + bytes(longSize) + " is too long"},
        {{"--" + longWord},
         "unknown option '--" + std::string(38, 'x') + "...'" + bytes(longSize + 2)},
        {{longWord}, "unexpected argument '" + fortyX + "...'" + bytes(longSize)},
        // 64 digits are still read (and are out of range); leading zeros make no count too long.
        {{"--rows", std::string(64, '9')},
         "--rows: " + std::string(64, '9') + " is out of range (1 to 1000000000)"},
        // Cut at a character boundary: Cyrillic letters are two bytes each.
        {{"--format", "ф" + std::string(50, 'x')},
         "--format: 'ф" + std::string(38, 'x') + "...' (52 bytes) is not one of text, csv"},
    };
    // Bytes that are no UTF-8 at all (found by the fuzzer): escaped, and cut all the same. A
    // Windows command line is UTF-16, so they never reach a Windows program; nor Node.js's
    // runner, whose arguments Node.js reads as UTF-8 text.
    if (!testsupport::runner::RunnerTakesTextArguments())
        cases.push_back({{"--format", std::string(60, '\x97')},
                         "--format: '\\x97\\x97\\x97\\x97\\x97\\x97\\x97\\x97\\x97\\x97...' (60 "
                         "bytes) is not one of text, csv"});
    for (const Case& c : cases) {
        const testsupport::runner::Finished f = testsupport::runner::Run(c.args);
        EXPECT_EQ(f.exitCode, 2);
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(f.err, "streamdet-cli: " + c.message + "\n" + kTry) << c.args[0].substr(0, 20);
    }
    // Below the limit, leading zeros are a count like any other.
    EXPECT_EQ(testsupport::runner::Run({"--rows", std::string(60, '0') + "49", "--quiet"}).exitCode,
              0);
}

// A process that starts at double precision (here a preloaded library sets it before main)
// computes the same bits: the runner sets extended precision before its first arithmetic.
TEST(CommandLine, StartedAtDoublePrecisionTheResultsAreBitForBitTheSame) {
#if !defined(STREAMDET_DOUBLE_PRECISION_PRELOAD)
    GTEST_SKIP() << "no x87 unit on this processor: nothing to start at double precision";
#else
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::vector<std::string> args = {"--rows", "120", "--format", "csv", "--jobs", jobs};
        const testsupport::runner::Finished plain = testsupport::runner::Run(args);
        ASSERT_EQ(plain.exitCode, 0);

        char mark[] = "/tmp/streamdet-preload-XXXXXX";
        const int fd = mkstemp(mark);
        ASSERT_GE(fd, 0);
        close(fd);
        const char* asan = std::getenv("ASAN_OPTIONS");
        // AddressSanitizer wants its runtime first; the preloaded library allocates nothing.
        const std::string asanOptions =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        const testsupport::runner::Finished preloaded = testsupport::runner::Run(
            testsupport::runner::Launch{.args = args,
                                        .env = {{"LD_PRELOAD", STREAMDET_DOUBLE_PRECISION_PRELOAD},
                                                {"STREAMDET_PRELOAD_MARK", mark},
                                                {"ASAN_OPTIONS", asanOptions}}});
        std::ifstream markFile(mark);
        std::string marked;
        std::getline(markFile, marked);
        std::remove(mark);
        ASSERT_EQ(marked, "set") << "the preloaded library did not run";

        EXPECT_EQ(preloaded.exitCode, 0);
        EXPECT_EQ(testsupport::runner::Lines(preloaded.out).size(),
                  72u);  // the header and 71 steps
        EXPECT_TRUE(preloaded.out == plain.out)
            << "the csv lines (with their 80-bit images) differ";
    }
#endif
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const testsupport::runner::Finished help = testsupport::runner::Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: streamdet-cli [OPTION]...\n", 0), 0u) << help.out;
    for (const char* option : {"--rows N", "--every K", "--format FORMAT", "--first-step S",
                               "--last-step E", "--jobs N", "--quiet"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Each system's help tells what holds there: where the separator comes from, what stops
    // a run, and nothing of the other system.
    const bool windows = testsupport::runner::RunnerIsWindows();
    const struct {
        const char* phrase;
        bool onLinux;
        bool onWindows;
    } systemLines[] = {
        {"decimal separator of LC_NUMERIC", true, false},
        {"Qt's tables", true, false},
        {"SIGINT, SIGTERM or SIGHUP ends the run", true, false},
        {"129 after SIGHUP, 130\nafter SIGINT, 143 after SIGTERM.", true, false},
        {"user's regional settings", false, true},
        {"Ctrl+C or Ctrl+Break ends the run", false, true},
        {"130 after\nCtrl+C, 149 after Ctrl+Break.", false, true},
        {"descriptor (/dev/stdout, /dev/fd/N)", true, false},
        {"a device (NUL, CON) or a named pipe", false, true},
    };
    for (const auto& line : systemLines)
        EXPECT_EQ(help.out.find(line.phrase) != std::string::npos,
                  windows ? line.onWindows : line.onLinux)
            << line.phrase;

    const testsupport::runner::Finished version = testsupport::runner::Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "streamdet-cli " STREAMDET_VERSION "\n");
}

TEST(CommandLine, FortyNineRowsComputeNothingAndTheSummarySaysSo) {
    for (const char* format : {"text", "csv"}) {
        const testsupport::runner::Finished f =
            testsupport::runner::Run({"--rows", "49", "--format", format});
        EXPECT_EQ(f.exitCode, 0) << format;
        EXPECT_EQ(f.out,
                  std::string(format) == "csv" ? "step,rows,x2_00,det,x2_00_bits,det_bits\n" : "")
            << format;
        const auto lines = testsupport::runner::Lines(f.err);
        ASSERT_EQ(lines.size(), 1u) << f.err;
        EXPECT_EQ(lines[0].rfind("streamdet-cli: 49 rows, 0 compute steps (the window fills at "
                                 "row 50), ",
                                 0),
                  0u)
            << lines[0];
    }
}

TEST(CommandLine, SummaryGoesToStandardErrorAlsoWhenQuiet) {
    const testsupport::runner::Finished f = testsupport::runner::Run(
        testsupport::runner::Launch{.args = {"--rows", "60", "--quiet"}, .env = {{"LC_ALL", "C"}}});
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.out, "");
    // Not a terminal: no progress bar, just the summary.
    EXPECT_EQ(f.err.find('\r'), std::string::npos);
    const auto lines = testsupport::runner::Lines(f.err);
    ASSERT_EQ(lines.size(), 1u) << f.err;
    EXPECT_EQ(lines[0].rfind("streamdet-cli: 60 rows, 11 compute steps, ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" s, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" steps/s, peak memory "), std::string::npos) << lines[0];
}

// A full disk must never pass for success: the message names the reason and the exit is 1,
// whether the failure comes mid-run (a buffer of lines) or with the last flush.
TEST(CommandLine, WriteToAFullDeviceExitsOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rows", "50"},                        // one line, written at the end
        {"--rows", "10000", "--format", "csv"},  // fails long before the end
        {"--help"},
        {"--version"},
    };
    for (const auto& args : cases) {
        const testsupport::runner::Finished f =
            testsupport::runner::Run(testsupport::runner::Launch{
                .args = args, .out = testsupport::Stream::File("/dev/full")});
        EXPECT_EQ(f.exitCode, 1) << args[0] << " " << args.back();
        const std::string run = args[0] == "--rows" ? " after 0 compute steps written whole" : "";
        EXPECT_EQ(f.err, "streamdet-cli: write error on standard output" + run +
                             ": No space left on device\n")
            << args[0] << " " << args.back();
    }
}

// A file that takes only part of the output (a file size limit: as a disk that fills up during
// the run, a write is cut short, then fails): the message says how many steps are out whole,
// and the file holds exactly their lines and a part of the next one.
TEST(CommandLine, WriteErrorSaysHowManyStepsAreWrittenWhole) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "the file size limit is a Linux process's";
    char path[] = "/tmp/streamdet-cli-fsize-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // 200 blocks of 512 bytes; SIGXFSZ ignored, so the write fails instead of ending the runner.
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 200 && exec \"$0\" \"$@\""};
    for (const std::string& part : testsupport::runner::RunnerCommand()) args.push_back(part);
    for (const char* option : {"--rows", "10000", "--format", "csv"}) args.emplace_back(option);
    testsupport::runner::Launch launch{
        .args = args, .env = {{"LC_ALL", "C"}}, .out = testsupport::Stream::File(path)};
    launch.program = "/bin/sh";
    const testsupport::runner::Finished f = testsupport::runner::Run(launch);
    const std::string out = testsupport::runner::Slurp(path);
    std::remove(path);
    EXPECT_EQ(f.exitCode, 1) << f.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(f.err, m,
                                 std::regex("streamdet-cli: write error on standard output after "
                                            "([0-9]+) compute steps written whole: File too "
                                            "large\n")))
        << f.err;
    const std::string steps = m[1];
    ASSERT_EQ(out.size(), 200u * 512u);
    const testsupport::runner::Finished whole =
        testsupport::runner::Run({"--rows", "10000", "--format", "csv", "--last-step", "9951"});
    const testsupport::runner::Finished written =
        testsupport::runner::Run({"--rows", "10000", "--format", "csv", "--last-step", steps});
    ASSERT_LT(written.out.size(), out.size());
    EXPECT_TRUE(out.compare(0, written.out.size(), written.out) == 0) << steps;
    const std::string rest = out.substr(written.out.size());
    EXPECT_EQ(rest.find('\n'), std::string::npos) << "a whole line more than the message says";
    EXPECT_TRUE(whole.out.compare(0, out.size(), out) == 0);
}

// A reader that went away (`streamdet-cli | head`) ends the run without a word and without
// being killed by the signal.
TEST(CommandLine, ClosedPipeEndsQuietly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    testsupport::runner::Finished f;
    {
        testsupport::runner::Child child(testsupport::runner::Launch{
            .args = {"--rows", "10000"}, .out = testsupport::Stream::Descriptor(fds[1])});
        close(fds[1]);
        f = child.Wait();
    }
    EXPECT_EQ(f.signal, 0);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.err, "");
}
// Standard error on a terminal: a bar redrawn in place while it runs, wiped before the
// summary, and never on standard output; --quiet shows only the summary.
TEST(CommandLine, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    // Wine gives a program on a terminal a console that it draws itself, with cursor moves
    // between the characters: what reaches the terminal is no longer the program's bytes.
    if (testsupport::runner::RunnerIsWindows()) GTEST_SKIP() << "the terminal shows Wine's console";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "with lines");
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args = {"--rows", "300", "--format", "csv"};
        if (quiet) args.push_back("--quiet");
        testsupport::runner::Child child(testsupport::runner::Launch{
            .args = args, .env = {{"LC_ALL", "C"}}, .err = testsupport::Stream::Descriptor(slave)});
        close(slave);
        std::string terminal;
        char buffer[4096];
        // Read until the child's side closes (EIO), so the terminal never fills up.
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            terminal.append(buffer, static_cast<std::size_t>(n));
        close(master);
        const testsupport::runner::Finished f = child.Wait();
        EXPECT_EQ(f.exitCode, 0) << terminal;

        const std::string bar = "\rstreamdet-cli: [";
        EXPECT_EQ(terminal.find(bar) != std::string::npos, !quiet) << terminal;
        // The summary stands on a line of its own after the last redraw.
        const auto summary = terminal.rfind("streamdet-cli: 300 rows, 251 compute steps, ");
        ASSERT_NE(summary, std::string::npos) << terminal;
        EXPECT_EQ(terminal.find('[', summary), std::string::npos) << terminal;
        if (!quiet) {
            // The last redraw shows the run complete.
            EXPECT_NE(terminal.find("] 100% 251/251 steps", terminal.rfind(bar)), std::string::npos)
                << terminal;
        }

        EXPECT_EQ(f.out.find('\r'), std::string::npos);
        EXPECT_EQ(f.out.find('['), std::string::npos);
        EXPECT_EQ(testsupport::runner::Lines(f.out).size(), quiet ? 0u : 252u);
    }
}
}  // namespace

// Started with standard input, output or error closed, the runner holds /dev/null on each of
// them while it runs, so that no file it opens takes their numbers, and works as before. A
// closed standard output still fails the first line written to it.
TEST(CommandLine, ClosedStandardDescriptorsAreHeldOnDevNull) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "a Windows program gets no Unix descriptors from Wine";
    if (testsupport::runner::RunnerIsEmulated())
        GTEST_SKIP() << "the descriptors of the process are the emulator's (qemu-user)";
    struct Case {
        std::vector<int> closed;
        std::vector<std::string> args;
        int exitCode;
        std::string errStart;  // when standard error is open
    };
    const std::string summary = "streamdet-cli: 3000 rows, 2951 compute steps, ";
    const Case cases[] = {
        {{0}, {"--rows", "3000", "--quiet"}, 0, summary},
        {{2}, {"--rows", "3000", "--format", "csv"}, 0, ""},
        {{1}, {"--rows", "3000", "--quiet"}, 0, summary},
        {{0, 1, 2}, {"--rows", "3000", "--quiet"}, 0, ""},
        {{1},
         {"--rows", "3000"},
         1,
         "streamdet-cli: write error on standard output after 0 compute steps written whole: "
         "Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (int fd : c.closed) name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name + c.args.back());
        testsupport::runner::Launch launch{.args = c.args, .env = {{"LC_ALL", "C"}}};
        for (const int fd : c.closed)
            (fd == 0   ? launch.in
             : fd == 1 ? launch.out
                       : launch.err) = testsupport::Stream::Closed();
        testsupport::runner::Child child(launch);
        // A run of 3000 rows lasts long enough to look; a write error ends it at once.
        if (c.exitCode == 0) {
            EXPECT_TRUE(testsupport::runner::CameToDevNull(child.Pid(), c.closed));
        }
        const testsupport::runner::Finished f = child.Wait();
        EXPECT_EQ(f.exitCode, c.exitCode);
        EXPECT_EQ(f.err.substr(0, c.errStart.size()), c.errStart) << f.err;
        if (c.args.back() == "csv") {
            EXPECT_EQ(testsupport::runner::Lines(f.out).size(), 2952u);
        }
    }
}

// Out of memory (`ulimit -v 10000`: no room for the table of a million rows): one line that
// says so and what the runner was doing, exit 3, and on standard output only whole lines (in
// csv, the header written before the run).
TEST(CommandLine, OutOfMemoryEndsWithOneLineAndExit3) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "the preloaded allocator cannot reach a Windows program";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the preloaded allocator would stand in for AddressSanitizer's";
#endif
    // A row allocation that fails part-way through the run, on whichever thread meets it: the
    // run stops, the lines written are the run's own up to some step, whole, and none after.
    for (const char* format : {"text", "csv"}) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(format) + ", --jobs " + jobs);
            const std::vector<std::string> args = {"--rows", "2000",   "--format",
                                                   format,   "--jobs", jobs};
            const testsupport::runner::Finished whole = testsupport::runner::Run(args);
            ASSERT_EQ(whole.exitCode, 0) << whole.err;
            const testsupport::runner::Finished f =
                testsupport::runner::Run(testsupport::runner::Launch{
                    .args = args,
                    .env = {{"LD_PRELOAD", STREAMDET_FAILING_ALLOCATION_PRELOAD},
                            {"STREAMDET_FAIL_NEW_ARRAY", "5000"}}});
            EXPECT_EQ(f.signal, 0);
            EXPECT_EQ(f.exitCode, 3);
            EXPECT_THAT(f.err,
                        ::testing::MatchesRegex("streamdet-cli: out of memory after [0-9]+ compute "
                                                "steps\n"));
            EXPECT_LT(f.out.size(), whole.out.size());
            EXPECT_EQ(whole.out.compare(0, f.out.size(), f.out), 0) << "not the run's own lines";
            EXPECT_TRUE(f.out.empty() || f.out.back() == '\n') << "a line cut short";
        }
    }
}

// Worker threads the system will not start (their stacks do not fit the address space left):
// one line that says so, exit 3, nothing on standard output but the csv header.
TEST(CommandLine, ThreadsThatCannotStartEndWithOneLineAndExit3) {
    if (const std::string why = testsupport::runner::WhyNoAddressSpaceLimit(); !why.empty())
        GTEST_SKIP() << why;
    for (const char* format : {"text", "csv"}) {
        SCOPED_TRACE(format);
        testsupport::runner::Launch launch{
            .args = {"-c", "ulimit -v 10000 && exec \"$0\" \"$@\"", STREAMDET_CLI_PATH, "--rows",
                     "1000000", "--format", format, "--jobs", "4"},
            .env = {{"LC_ALL", "C"}}};
        launch.program = "/bin/sh";
        const testsupport::runner::Finished f = testsupport::runner::Run(launch);
        EXPECT_EQ(f.signal, 0);
        EXPECT_EQ(f.exitCode, 3);
        EXPECT_THAT(
            f.err, ::testing::MatchesRegex("streamdet-cli: cannot start 4 worker threads \\(.+\\); "
                                           "a smaller --jobs may do\n"));
        EXPECT_EQ(f.out,
                  std::string(format) == "csv" ? "step,rows,x2_00,det,x2_00_bits,det_bits\n" : "");
    }
}

// A terminal narrower than the bar, made narrower during the run (SIGWINCH, as a terminal
// window that is resized sends): every redraw fits the width of its moment less one column,
// so the line never wraps and each redraw covers the last; after the resize, the new width.
TEST(CommandLine, ProgressBarFitsTheTerminalAndFollowsItsWidth) {
    if (testsupport::runner::RunnerIsWindows()) GTEST_SKIP() << "the terminal shows Wine's console";
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 30;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const std::string rows = std::to_string(testsupport::kWholeRunRows);
    testsupport::runner::Child child(
        testsupport::runner::Launch{.args = {"--rows", rows, "--format", "csv"},
                                    .env = {{"LC_ALL", "C"}},
                                    .err = testsupport::Stream::Descriptor(slave)});
    close(slave);
    std::string terminal;
    ReadTerminal(master, terminal, [](const std::string& t) { return t.find('%') != t.npos; });
    // A whole run lasts long after its first redraw.
    size.ws_col = 20;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(kill(child.Pid(), SIGWINCH), 0);
    ReadTerminal(master, terminal);
    close(master);
    const testsupport::runner::Finished f = child.Wait();
    ASSERT_EQ(f.exitCode, 0) << terminal;

    // Carriage returns start the redraws (the terminal writes a line end as "\r\n"); the
    // summary is the last piece.
    for (std::size_t at; (at = terminal.find("\r\n")) != std::string::npos;) terminal.erase(at, 1);
    std::vector<std::string> pieces;
    for (std::size_t at = 0, next; at < terminal.size(); at = next + 1) {
        next = terminal.find('\r', at);
        if (next == std::string::npos) next = terminal.size();
        pieces.push_back(terminal.substr(at, next - at));
    }
    ASSERT_GE(pieces.size(), 3u) << terminal;
    EXPECT_EQ(
        pieces.back().rfind("streamdet-cli: " + rows + " rows, " +
                                std::to_string(testsupport::kWholeRunSteps) + " compute steps, ",
                            0),
        0u)
        << terminal;
    pieces.pop_back();
    bool narrowed = false;
    std::string lastBar;
    for (const std::string& piece : pieces) {
        EXPECT_EQ(piece.find('\n'), std::string::npos) << piece;
        narrowed = narrowed || (piece.find('%') != piece.npos && piece.size() < 20);
        EXPECT_LE(piece.size(), narrowed ? 19u : 29u) << piece;
        if (piece.find('%') != piece.npos) lastBar = piece;
    }
    EXPECT_TRUE(narrowed) << terminal;
    EXPECT_EQ(lastBar, "[############] 100%");
    EXPECT_EQ(testsupport::runner::Lines(f.out).size(),
              1u + static_cast<std::size_t>(testsupport::kWholeRunSteps));
}
