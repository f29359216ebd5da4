// What the runner prints, against the literal oracle fed from the same generator: the csv of
// a whole run bit for bit, the text lines as the window's readout shows them, and which steps
// --every picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "oracle/OracleStream.h"
#include "tests/cli/Process.h"
#include "tests/support/Bits.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/RunLength.h"
#include "vcl/core/FloatToStr.h"

namespace {
std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

// 20 lower-case hex digits, sign and exponent first: the value they spell, or nothing if
// malformed.
bool ParseImage(const std::string& hex, Extended& value) {
    return hex.find_first_of("ABCDEF") == std::string::npos &&
           vcl::float80::ReadHexImage(hex, value);
}

struct CsvStep {
    std::int64_t step = 0;
    std::int32_t rows = 0;
    oracle::Step values{};
};

// The whole run of the window's length, streamed by the binary while the oracle streams it
// here, with each arithmetic. The digest over every step decides; on a mismatch the first
// few differing steps are shown in full.
class CsvWholeRun : public ::testing::TestWithParam<const char*> {};

TEST_P(CsvWholeRun, EqualsTheOracleBitForBit) {
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(GetParam()) == "portable")
        GTEST_SKIP() << "the portable path's memory is checked on shorter runs (ParallelRunner)";
#endif
    if (std::string(GetParam()) == "x87" && !vcl::kHasX87)
        GTEST_SKIP() << "no x87 unit on this processor";
    testsupport::runner::Child child(
        testsupport::runner::Launch{.args = {"--format", "csv", "--arithmetic", GetParam(),
                                             "--rows", std::to_string(testsupport::kWholeRunRows)},
                                    .env = {{"LC_ALL", "C"}}});
    std::vector<oracle::Step> expected;
    oracle::Digest expectedDigest;
    oracle::Run(testsupport::kWholeRunRows, [&](std::int64_t, std::int32_t, const oracle::Step& s) {
        expected.push_back(s);
        expectedDigest.Add(s);
    });
    const testsupport::runner::Finished f = child.Wait();
    ASSERT_EQ(f.exitCode, 0) << f.err;

    const auto lines = testsupport::runner::Lines(f.out);
    ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(testsupport::kWholeRunSteps));
    EXPECT_EQ(lines[0], "step,rows,x2_00,det,x2_00_bits,det_bits");

    oracle::Digest actualDigest;
    std::vector<CsvStep> actual;
    int malformed = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Fields(lines[i], ',');
        CsvStep s;
        bool ok = fields.size() == 6 && ParseImage(fields[4], s.values.x2_00) &&
                  ParseImage(fields[5], s.values.det);
        if (ok) {
            s.step = std::atoll(fields[0].c_str());
            s.rows = std::atoi(fields[1].c_str());
            ok = s.step == static_cast<std::int64_t>(i) && s.rows == s.step + 49;
            // The decimal columns read back to the images, independent of any locale (where
            // long double holds every 80-bit value).
            long double x2 = 0;
            long double det = 0;
            ok = ok &&
                 (!testsupport::kLongDoubleHoldsExtended ||
                  (std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), x2).ec ==
                       std::errc() &&
                   std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), det).ec ==
                       std::errc() &&
                   testsupport::ImageOf(testsupport::ExtendedOf(x2)) ==
                       testsupport::ImageOf(s.values.x2_00) &&
                   testsupport::ImageOf(testsupport::ExtendedOf(det)) ==
                       testsupport::ImageOf(s.values.det)));
        }
        if (!ok && ++malformed <= 3) ADD_FAILURE() << "malformed line " << i << ": " << lines[i];
        actual.push_back(s);
        actualDigest.Add(s.values);
    }
    EXPECT_EQ(malformed, 0);

    EXPECT_EQ(actualDigest.Value(), expectedDigest.Value()) << "the run differs from the oracle";
    int shown = 0;
    for (std::size_t i = 0; i < expected.size() && shown < 3; ++i) {
        if (testsupport::SameBits(actual[i].values.x2_00, expected[i].x2_00) &&
            testsupport::SameBits(actual[i].values.det, expected[i].det))
            continue;
        ++shown;
        ADD_FAILURE() << "step " << i + 1 << ": " << lines[i + 1] << "\n  X2[0][0] "
                      << testsupport::SameBits(actual[i].values.x2_00, expected[i].x2_00).message()
                      << "\n  det "
                      << testsupport::SameBits(actual[i].values.det, expected[i].det).message();
    }
}

INSTANTIATE_TEST_SUITE_P(CsvOutput, CsvWholeRun, ::testing::Values("x87", "portable"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The first step of a run, as a script reads it.
TEST(CsvOutput, FirstStepOfARun) {
    const testsupport::runner::Finished f =
        testsupport::runner::Run({"--rows", "50", "--format", "csv"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out,
              "step,rows,x2_00,det,x2_00_bits,det_bits\n"
              "1,50,1.23289931254130545471e+01,1.99956451729794111669e+11,"
              "4002c5438e4ba4205751,4024ba395546472d2b9c\n");
}

// A locale with a decimal comma, as a Russian desktop would have it: the one the build makes
// for the tests, found through LOCPATH.
class TextOutput : public ::testing::Test {
protected:
    // `env` names the locale categories; LOCPATH points at the tests' locales.
    static testsupport::runner::Launch Russian(std::vector<std::string> args,
                                               std::map<std::string, std::string> env = {
                                                   {"LC_ALL", testsupport::kCommaLocale}}) {
        env["LOCPATH"] = testsupport::CommaLocalePath();
        return testsupport::runner::Launch{.args = std::move(args), .env = std::move(env)};
    }
};

std::string Readout(std::int64_t step, const oracle::Step& s, const std::string& separator) {
    return std::to_string(step) + "\tX2[0][0] = " + vcl::FloatToStr(s.x2_00, separator) +
           "\tdet = " + vcl::FloatToStr(s.det, separator);
}

struct TextCase {
    const char* name;
    testsupport::runner::Launch launch;
    const char* separator;
    const char* firstLine;
};

const char* const kPointLine = "1\tX2[0][0] = 12.3289931254131\tdet = 199956451729.794";
const char* const kCommaLine = "1\tX2[0][0] = 12,3289931254131\tdet = 199956451729,794";

// Every line of a 300-row run is the window's readout of that step, with the case's separator.
void ExpectReadouts(const std::vector<TextCase>& cases) {
    std::vector<oracle::Step> expected;
    oracle::Run(300,
                [&](std::int64_t, std::int32_t, const oracle::Step& s) { expected.push_back(s); });
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::runner::Finished f = testsupport::runner::Run(c.launch);
        ASSERT_EQ(f.exitCode, 0) << f.err;
        const auto lines = testsupport::runner::Lines(f.out);
        ASSERT_EQ(lines.size(), expected.size());
        EXPECT_EQ(lines[0], c.firstLine);
        int wrong = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string readout =
                Readout(static_cast<std::int64_t>(i + 1), expected[i], c.separator);
            if (lines[i] != readout && ++wrong <= 3)
                ADD_FAILURE() << lines[i] << "\nwhere the window shows\n" << readout;
        }
    }
}

const std::vector<std::string> kArgs = {"--rows", "300"};

TEST_F(TextOutput, LinesAreTheWindowsReadoutInTheCLocale) {
    ExpectReadouts({{"C locale", {.args = kArgs, .env = {{"LC_ALL", "C"}}}, ".", kPointLine}});
}

TEST_F(TextOutput, LinesTakeTheSeparatorOfLcNumeric) {
    std::vector<TextCase> cases = {{"ru_RU", Russian(kArgs), ",", kCommaLine}};
    // LC_NUMERIC alone decides, whatever the other categories say. On Windows the separator
    // comes from the user's regional settings, which have no categories (Wine takes them
    // from LC_ALL, LC_MESSAGES or LANG).
    if (!testsupport::runner::RunnerIsWindows()) {
        cases.push_back(
            {"LC_NUMERIC ru_RU",
             Russian(kArgs, {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_NUMERIC", "ru_RU.UTF-8"}}), ",",
             kCommaLine});
        cases.push_back(
            {"LANG ru_RU, LC_NUMERIC C",
             Russian(kArgs, {{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}, {"LC_NUMERIC", "C"}}), ".",
             kPointLine});
    }
    ExpectReadouts(cases);
}

// csv is a machine format: the locale's comma must not reach it.
TEST_F(TextOutput, CsvIgnoresTheLocale) {
    const testsupport::runner::Finished c = testsupport::runner::Run(testsupport::runner::Launch{
        .args = {"--rows", "60", "--format", "csv"}, .env = {{"LC_ALL", "C"}}});
    const testsupport::runner::Finished ru =
        testsupport::runner::Run(Russian({"--rows", "60", "--format", "csv"}));
    ASSERT_EQ(ru.exitCode, 0) << ru.err;
    EXPECT_EQ(ru.out, c.out);
}

// No locale reaches the digits: with an LC_NUMERIC whose decimal point is empty the text
// falls back to a point and the csv keeps every digit; with a separator of several bytes the
// text carries it whole and the csv does not. The summary line stays in the C format too.
TEST_F(TextOutput, NumbersKeepTheirDigitsWhateverTheDecimalPoint) {
    if (testsupport::runner::RunnerIsWindows())
        GTEST_SKIP() << "a Windows program takes its separator from the regional settings";
    const auto in = [](const char* locale, std::vector<std::string> args) {
        testsupport::runner::Launch launch = Russian(std::move(args), {{"LC_ALL", locale}});
        return launch;
    };
    ExpectReadouts({
        {"empty decimal point", in("xx_NOPOINT.UTF-8", kArgs), ".", kPointLine},
        {"U+066B", in("xx_ARABICPOINT.UTF-8", kArgs), "\u066b",
         "1\tX2[0][0] = 12\u066b3289931254131\tdet = 199956451729\u066b794"},
    });
    const std::vector<std::string> csv = {"--rows", "60", "--format", "csv"};
    const testsupport::runner::Finished c = testsupport::runner::Run(
        testsupport::runner::Launch{.args = csv, .env = {{"LC_ALL", "C"}}});
    for (const char* locale : {"xx_NOPOINT.UTF-8", "xx_ARABICPOINT.UTF-8"}) {
        SCOPED_TRACE(locale);
        const testsupport::runner::Finished f = testsupport::runner::Run(in(locale, csv));
        ASSERT_EQ(f.exitCode, 0) << f.err;
        EXPECT_EQ(f.out, c.out);
        EXPECT_THAT(f.err,
                    ::testing::ContainsRegex(" [0-9]+\\.[0-9]{3} s, [0-9]+\\.[0-9] steps/s"));
    }
}

// --separator puts its character where LC_NUMERIC's would go, whatever the locale says: for
// those who need the window's text where the window's and the C library's tables differ.
TEST_F(TextOutput, TheSeparatorOptionWinsOverTheLocale) {
    const std::vector<std::string> comma = {"--rows", "300", "--separator", ","};
    const std::vector<std::string> point = {"--rows", "300", "--separator", "."};
    std::vector<TextCase> cases = {
        {"comma in the C locale", {.args = comma, .env = {{"LC_ALL", "C"}}}, ",", kCommaLine},
        {"point in the C locale", {.args = point, .env = {{"LC_ALL", "C"}}}, ".", kPointLine},
    };
    cases.push_back({"point in ru_RU", Russian(point), ".", kPointLine});
    ExpectReadouts(cases);

    // A character of two bytes (U+066B, the Arabic decimal separator) in every number.
    const testsupport::runner::Finished f =
        testsupport::runner::Run({"--rows", "52", "--separator", "\u066b"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out,
              "1\tX2[0][0] = 12\u066b3289931254131\tdet = 199956451729\u066b794\n"
              "2\tX2[0][0] = 10\u066b7781315584217\tdet = 4764404427046\u066b05\n"
              "3\tX2[0][0] = 14\u066b9193451369959\tdet = 1518649204354\u066b26\n");
}

struct EveryCase {
    std::string rows;
    std::string every;
    std::vector<std::int64_t> steps;
};

void PrintTo(const EveryCase& c, std::ostream* os) {
    *os << "--rows " << c.rows << " --every " << c.every;
}

class Every : public ::testing::TestWithParam<EveryCase> {};

TEST_P(Every, PrintsEveryKthStepAndAlwaysTheFirstAndTheLast) {
    for (const char* format : {"text", "csv"}) {
        const testsupport::runner::Finished f = testsupport::runner::Run(
            {"--rows", GetParam().rows, "--every", GetParam().every, "--format", format});
        ASSERT_EQ(f.exitCode, 0) << f.err;
        auto lines = testsupport::runner::Lines(f.out);
        const bool csv = std::string(format) == "csv";
        if (csv) lines.erase(lines.begin());
        std::vector<std::int64_t> steps;
        for (const auto& line : lines) steps.push_back(std::atoll(line.c_str()));
        EXPECT_EQ(steps, GetParam().steps) << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, Every,
                         ::testing::Values(EveryCase{"55", "1", {1, 2, 3, 4, 5, 6}},
                                           EveryCase{"60", "4", {1, 4, 8, 11}},
                                           EveryCase{"61", "4", {1, 4, 8, 12}},
                                           EveryCase{"60", "11", {1, 11}},
                                           EveryCase{"60", "1000", {1, 11}},
                                           EveryCase{"50", "3", {1}}, EveryCase{"51", "7", {1, 2}}),
                         [](const ::testing::TestParamInfo<EveryCase>& info) {
                             return "rows" + info.param.rows + "_every" + info.param.every;
                         });
}  // namespace
