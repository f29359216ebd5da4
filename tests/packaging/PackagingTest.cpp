// What a user installs: `cmake --install` into a temporary prefix, the .deb built by cpack,
// checked by lintian and unpacked with dpkg -x, the desktop entry and the metainfo checked by
// their validators, and the runner's man page against its --help. Everything runs the real
// tools as processes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace fs = std::filesystem;
// Standard output and standard error together in `out`.
using Result = testsupport::Finished;
using testsupport::Shell;

namespace {
const std::string kSource = STREAMDET_SOURCE_DIR;
const std::string kBuild = STREAMDET_BUILD_DIR;
const std::string kId = "io.github.streamdet.Streamdet";

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsExecutable(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH) != 0;
}

// The long options a text lists, each where an option's description starts: at the start of
// an indented line of the help, or in the item line after a .TP of the man page (where dashes
// are written \-).
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    const std::regex item(R"(^ {2,}(--[a-z][a-z-]*))", std::regex::multiline);
    for (std::sregex_iterator it(help.begin(), help.end(), item), end; it != end; ++it)
        options.insert((*it)[1]);
    return options;
}

std::set<std::string> ManPageOptions(const std::string& page) {
    std::set<std::string> options;
    const std::regex item(R"(\.TP\n\.BI? \\-\\-([a-z][a-z-]*))");
    for (std::sregex_iterator it(page.begin(), page.end(), item), end; it != end; ++it)
        options.insert("--" + (*it)[1].str());
    return options;
}

// A fresh temporary folder, removed with the fixture.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "streamdet-packaging-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The installed runner gives the version and the same csv as the one in the build tree.
    static void ExpectRunnerWorks(const fs::path& runner) {
        ASSERT_TRUE(IsExecutable(runner)) << runner;
        const Result version = Shell(Quote(runner) + " --version");
        EXPECT_EQ(version.exitCode, 0) << version.out;
        EXPECT_EQ(version.out, "streamdet-cli " STREAMDET_VERSION "\n");
        const std::string args = " --rows 60 --every 5 --format csv 2>/dev/null";
        const Result installed = Shell(Quote(runner) + args);
        const Result built = Shell(Quote(STREAMDET_CLI_PATH) + args);
        EXPECT_EQ(installed.exitCode, 0) << installed.out;
        EXPECT_EQ(installed.out.rfind("step,rows,x2_00,det,x2_00_bits,det_bits\n1,50,", 0), 0u)
            << installed.out;
        EXPECT_EQ(installed.out, built.out);
    }

    // The window program starts from the installed files: with no display it says so.
    static void ExpectWindowProgramStarts(const fs::path& program) {
        ASSERT_TRUE(IsExecutable(program)) << program;
        const Result run =
            Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(program));
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.out.find("streamdet: no display"), std::string::npos) << run.out;
    }

    // Builds the .deb with cpack into the folder.
    void BuildDebianPackage(fs::path& deb) {
        const fs::path out = dir / "out";
        const Result pack = Shell(Quote(STREAMDET_CPACK) + " --config " +
                                  Quote(kBuild + "/CPackConfig.cmake") + " -B " + Quote(out));
        ASSERT_EQ(pack.exitCode, 0) << pack.out;
        for (const auto& item : fs::directory_iterator(out))
            if (item.path().extension() == ".deb") deb = item.path();
        ASSERT_FALSE(deb.empty()) << pack.out;
    }

    fs::path dir;
};
}  // namespace

TEST(DesktopFiles, PassTheirValidators) {
    const Result desktop =
        Shell("desktop-file-validate " + Quote(kSource + "/packaging/" + kId + ".desktop"));
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out;
    // Hints are printed too; any line at all is something to mend.
    EXPECT_EQ(desktop.out, "");
    const Result metainfo = Shell("appstreamcli validate --no-net --pedantic " +
                                  Quote(kSource + "/packaging/" + kId + ".metainfo.xml"));
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out;
    const Result icon = Shell("file -b " + Quote(kSource + "/packaging/" + kId + ".svg"));
    EXPECT_NE(icon.out.find("SVG"), std::string::npos) << icon.out;
}

TEST(ManPage, DescribesExactlyTheOptionsOfTheHelp) {
    const Result help = Shell(Quote(STREAMDET_CLI_PATH) + " --help");
    ASSERT_EQ(help.exitCode, 0) << help.out;
    const std::set<std::string> helpOptions = HelpOptions(help.out);
    ASSERT_FALSE(helpOptions.empty()) << help.out;
    const std::set<std::string> pageOptions =
        ManPageOptions(ReadFile(kSource + "/packaging/streamdet-cli.1"));
    for (const std::string& option : helpOptions)
        EXPECT_EQ(pageOptions.count(option), 1u) << option << " is missing from the man page";
    for (const std::string& option : pageOptions)
        EXPECT_EQ(helpOptions.count(option), 1u) << option << " is not an option of --help";
}

// Both pages, read as UTF-8 (preconv) for a terminal, as man shows them.
TEST(ManPage, RendersWithoutWarnings) {
    for (const char* page : {"streamdet.1", "streamdet-cli.1"}) {
        const Result render =
            Shell("groff -k -Tutf8 -man -ww -z " + Quote(kSource + "/packaging/" + page));
        EXPECT_EQ(render.exitCode, 0) << page << render.out;
        EXPECT_EQ(render.out, "") << page;
    }
}

// A release bumps the project's version: the man pages, the changelog and the metainfo say
// the same.
TEST(Versions, AgreeEverywhere) {
    for (const std::string name : {"STREAMDET", "STREAMDET-CLI"}) {
        std::string file = name == "STREAMDET" ? "streamdet.1" : "streamdet-cli.1";
        const std::string page = ReadFile(kSource + "/packaging/" + file);
        EXPECT_NE(page.find("\n.TH " + name + " 1 "), std::string::npos) << file;
        EXPECT_NE(page.find("\"streamdet " STREAMDET_VERSION "\""), std::string::npos) << file;
    }
    EXPECT_EQ(
        ReadFile(kSource + "/packaging/changelog").rfind("streamdet (" STREAMDET_VERSION ") ", 0),
        0u);
    const std::string metainfo = ReadFile(kSource + "/packaging/" + kId + ".metainfo.xml");
    std::smatch newest;
    ASSERT_TRUE(std::regex_search(metainfo, newest, std::regex(R"(<release version="([^"]+)\")")));
    EXPECT_EQ(newest[1].str(), STREAMDET_VERSION);
}

TEST_F(TempFolder, InstallPutsEachFileWhereTheDesktopLooksForIt) {
    const Result install =
        Shell(Quote(STREAMDET_CMAKE) + " --install " + Quote(kBuild) + " --prefix " + Quote(dir));
    ASSERT_EQ(install.exitCode, 0) << install.out;
    const fs::path share = dir / "share";
    for (const fs::path& file :
         {share / "applications" / (kId + ".desktop"), share / "metainfo" / (kId + ".metainfo.xml"),
          share / "icons/hicolor/scalable/apps" / (kId + ".svg"), share / "man/man1/streamdet.1.gz",
          share / "man/man1/streamdet-cli.1.gz", share / "doc/streamdet/copyright",
          share / "doc/streamdet/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The licence the metainfo names is the copyright file.
    EXPECT_EQ(ReadFile(share / "doc/streamdet/copyright"), ReadFile(kSource + "/LICENSE"));
    EXPECT_EQ(ReadFile(kSource + "/LICENSE").rfind("MIT License\n", 0), 0u);
    EXPECT_NE(ReadFile(kSource + "/packaging/" + kId + ".metainfo.xml")
                  .find("<project_license>MIT</project_license>"),
              std::string::npos);

    // The entry starts an installed binary and names the installed icon; the metainfo
    // launches the installed entry.
    const std::string entry = ReadFile(share / "applications" / (kId + ".desktop"));
    std::smatch exec, icon;
    ASSERT_TRUE(std::regex_search(entry, exec, std::regex(R"(\nExec=([^ \n]+))")));
    EXPECT_TRUE(IsExecutable(dir / "bin" / exec[1].str())) << exec[1];
    ASSERT_TRUE(std::regex_search(entry, icon, std::regex(R"(\nIcon=([^\n]+))")));
    EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/apps" / (icon[1].str() + ".svg")))
        << icon[1];
    EXPECT_NE(ReadFile(share / "metainfo" / (kId + ".metainfo.xml"))
                  .find("<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>"),
              std::string::npos);
    const Result man = Shell("MANWIDTH=80 man -l " + Quote(share / "man/man1/streamdet-cli.1.gz"));
    EXPECT_NE(man.out.find("--format FORMAT"), std::string::npos) << man.out;
    const Result windowMan =
        Shell("MANWIDTH=80 man -l " + Quote(share / "man/man1/streamdet.1.gz"));
    EXPECT_NE(windowMan.out.find("streamdet-cli(1)"), std::string::npos) << windowMan.out;

    ExpectRunnerWorks(dir / "bin/streamdet-cli");
    ExpectWindowProgramStarts(dir / "bin/streamdet");
}

TEST_F(TempFolder, DebianPackageRunsFromItsFiles) {
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(BuildDebianPackage(deb));
    EXPECT_EQ(deb.filename().string(), "streamdet_" STREAMDET_VERSION "_amd64.deb");

    const auto field = [&](const std::string& name) {
        return Shell("dpkg-deb -f " + Quote(deb) + " " + name).out;
    };
    EXPECT_EQ(field("Package"), "streamdet\n");
    EXPECT_EQ(field("Version"), STREAMDET_VERSION "\n");
    // Derived from the binaries by dpkg-shlibdeps: the C library and Qt's widgets.
    const std::string depends = field("Depends");
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;

    const Result contents = Shell("dpkg-deb -c " + Quote(deb));
    for (const std::string& file : std::vector<std::string>{
             "./usr/bin/streamdet", "./usr/bin/streamdet-cli",
             "./usr/share/man/man1/streamdet.1.gz", "./usr/share/man/man1/streamdet-cli.1.gz",
             "./usr/share/doc/streamdet/copyright", "./usr/share/doc/streamdet/changelog.gz",
             "./usr/share/applications/" + kId + ".desktop",
             "./usr/share/metainfo/" + kId + ".metainfo.xml",
             "./usr/share/icons/hicolor/scalable/apps/" + kId + ".svg"})
        EXPECT_NE(contents.out.find(file + "\n"), std::string::npos) << file << contents.out;

    const fs::path root = dir / "root";
    const Result unpack = Shell("dpkg -x " + Quote(deb) + " " + Quote(root));
    ASSERT_EQ(unpack.exitCode, 0) << unpack.out;
    ExpectRunnerWorks(root / "usr/bin/streamdet-cli");
    ExpectWindowProgramStarts(root / "usr/bin/streamdet");
}

// Debian's own checker finds no error and no warning (informational tags are allowed; an
// override would need its reason written beside it, and there is none).
TEST_F(TempFolder, DebianPackagePassesLintian) {
    ASSERT_EQ(Shell("command -v lintian").exitCode, 0)
        << "lintian is not installed (scripts/bootstrap.sh installs it)";
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(BuildDebianPackage(deb));
    const Result lintian = Shell("lintian --fail-on error,warning " + Quote(deb));
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out;
    EXPECT_FALSE(std::regex_search(lintian.out, std::regex("^[EW]: ", std::regex::multiline)))
        << lintian.out;
}
