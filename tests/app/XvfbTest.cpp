// The real program on a real X server (Xvfb): the button is clicked with xdotool, the screen is
// read back with xwd, and the label text pixels are navy during a run and red after the stop.
// One screenshot of the running window is kept as build/screenshots/running.png.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
using namespace std::chrono_literals;

// A child process, ended (SIGTERM, then reaped) with the object.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          int fdForThree = -1) {
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (fdForThree >= 0) posix_spawn_file_actions_adddup2(&actions, fdForThree, 3);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // The process has been reaped elsewhere.
    void Forget() { pid_ = -1; }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> Environment(const std::vector<std::string>& overrides,
                                     const std::vector<std::string>& removed) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& r : removed) drop = drop || name == r;
        for (const auto& o : overrides) drop = drop || o.substr(0, o.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string text;
    char buffer[65536];
    // Binary safe: the screen images hold zero bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

// A ZPixmap XWD image of the root window as 0xRRGGBB values.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    int Count(std::uint32_t rgb) const {
        int n = 0;
        for (std::uint32_t p : pixels) n += p == rgb;
        return n;
    }
};

std::optional<Screen> ReadXwd(const std::string& bytes) {
    auto card32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 24 |
                                          static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                          static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                          static_cast<unsigned char>(bytes[at + 3]));
    };
    if (bytes.size() < 100) return std::nullopt;
    const std::uint32_t headerSize = card32(0), format = card32(8), width = card32(16),
                        height = card32(20), byteOrder = card32(28), bitsPerPixel = card32(44),
                        bytesPerLine = card32(48), redMask = card32(56), greenMask = card32(60),
                        blueMask = card32(64), colours = card32(76);
    // Xvfb reports 24 bits per pixel but stores each in 4 bytes: the line length tells.
    const std::uint32_t bytesPerPixel = width ? bytesPerLine / width : 0;
    if (format != 2 || bitsPerPixel < 24 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return std::nullopt;
    const std::size_t data = headerSize + 12u * colours;
    if (bytes.size() < data + std::size_t{bytesPerLine} * height) return std::nullopt;
    auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1u)) mask >>= 1, ++shift;
        return (pixel >> shift) & 0xFFu;
    };
    Screen screen;
    screen.width = static_cast<int>(width);
    screen.height = static_cast<int>(height);
    screen.pixels.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = data + std::size_t{y} * bytesPerLine + std::size_t{bytesPerPixel} * x;
            std::uint32_t p = 0;
            for (std::uint32_t k = 0; k < bytesPerPixel; ++k) {
                const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
                p |= byteOrder == 0 ? b << (8 * k) : b << (8 * (bytesPerPixel - 1 - k));
            }
            screen.pixels.push_back(channel(p, redMask) << 16 | channel(p, greenMask) << 8 |
                                    channel(p, blueMask));
        }
    return screen;
}

constexpr std::uint32_t kNavy = 0x000080, kRed = 0xFF0000;

class OnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp"},
            Environment({}, {}), fds[1]);
        close(fds[1]);
        ASSERT_GT(xvfb_->pid(), 0) << "Xvfb is not installed (scripts/bootstrap.sh installs it)";
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        display_ = ":" + number;
    }

    std::string X(const std::string& command) {
        return Output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }

    std::optional<Screen> Capture() {
        return ReadXwd(X("xwd -root -silent"));
    }

    // Captures until `done` holds for a screen or `limit` passes.
    std::optional<Screen> CaptureUntil(const std::function<bool(const Screen&)>& done,
                                       std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto screen = Capture();
            if (screen && done(*screen)) return screen;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    std::unique_ptr<Child> xvfb_;
    std::string display_;
};
}  // namespace

TEST_F(OnXvfb, LabelsAreNavyDuringARunAndRedAfterTheStop) {
    Child program({STREAMDET_BINARY},
                  Environment({"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=disabled:",
                               "LANG=ru_RU.UTF-8"},
                              {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LC_ALL"}));
    ASSERT_GT(program.pid(), 0);
    const std::string window = X("timeout 20 xdotool search --sync --onlyvisible --name '^Form1$'");
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    const std::string id = window.substr(0, window.find('\n'));
    // Button1 sits at 168,128 and is 75 x 25.
    const std::string click = "xdotool mousemove --window " + id + " 205 140 click 1";

    X(click);
    auto running = CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20 || s.Count(kRed) > 20; },
                                20s);
    ASSERT_TRUE(running) << "no readout appeared";
    if (running->Count(kNavy) == 0) {
        // The run ended before its first readout showed: the next run turns the shown text navy.
        X(click);
        running = CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20; }, 10s);
        ASSERT_TRUE(running) << "the labels did not turn navy";
    }
    EXPECT_EQ(running->Count(kRed), 0);

    QImage image(running->width, running->height, QImage::Format_RGB32);
    for (int y = 0; y < running->height; ++y)
        for (int x = 0; x < running->width; ++x)
            image.setPixel(x, y, 0xFF000000u | running->pixels[static_cast<std::size_t>(y * running->width + x)]);
    mkdir(STREAMDET_SCREENSHOT_DIR, 0755);
    EXPECT_TRUE(image.save(STREAMDET_SCREENSHOT_DIR "/running.png"));

    X(click);
    const auto stopped =
        CaptureUntil([](const Screen& s) { return s.Count(kRed) > 20 && s.Count(kNavy) == 0; }, 10s);
    ASSERT_TRUE(stopped) << "the labels did not turn red";
    // The window is still there: the program has not ended.
    EXPECT_EQ(waitpid(program.pid(), nullptr, WNOHANG), 0);
}

// Closing from outside during a run, twenty times, each a separate process: SIGTERM (what a
// session manager or `kill` sends), SIGINT (Ctrl+C in the terminal that started it) or SIGHUP
// (that terminal closed) closes the window as its close button does, the run stops after its
// pass, and the program exits with 0. The times are reported,
// not asserted; 10 s is only a guard against a hang.
TEST_F(OnXvfb, SignalDuringARunClosesTheProgramWithZeroTwentyTimes) {
    std::vector<double> seconds;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Child program({STREAMDET_BINARY},
                      Environment({"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                                  {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}));
        ASSERT_GT(program.pid(), 0);
        const std::string window =
            X("timeout 20 xdotool search --sync --onlyvisible --name '^Form1$'");
        ASSERT_FALSE(window.empty()) << "the window did not appear";
        const std::string id = window.substr(0, window.find('\n'));
        X("xdotool mousemove --window " + id + " 205 140 click 1");
        // Navy labels: the run is under way and has shown a readout (a whole run lasts
        // seconds, so it is still going).
        ASSERT_TRUE(CaptureUntil([](const Screen& s) { return s.Count(kNavy) > 20; }, 10s))
            << "the run did not start";

        const auto start = std::chrono::steady_clock::now();
        const int signal = i % 3 == 0 ? SIGINT : i % 3 == 1 ? SIGHUP : SIGTERM;
        ASSERT_EQ(kill(program.pid(), signal), 0);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(program.pid(), &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - start < 10s)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(ended, program.pid()) << "still running 10 s after signal " << signal;
        program.Forget();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    double sum = 0, longest = 0;
    for (double s : seconds) sum += s, longest = std::max(longest, s);
    std::printf("signal to exit during a run, %zu processes: mean %.3f s, longest %.3f s\n",
                seconds.size(), sum / static_cast<double>(seconds.size()), longest);
}
