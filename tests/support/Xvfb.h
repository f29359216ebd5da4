#pragma once
// What the suites of the real programs on Xvfb share: an X server of their own, the fixture of a
// display (commands run on it, its screen read back with xwd), the ink of a colour on the
// screen, and screenshots (the processes: tests/support/ChildProcess.h).
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testsupport::xvfb {

// Xvfb on a display number of its own choosing, which it reports through a pipe; it ends with
// this object. Started with -noreset: an X server resets when its last client disconnects, and
// a client that connects meanwhile is turned away ("cannot open display"). The tests' clients
// (xdotool, xwd, xprop, the program itself) come and go one after the other, so without it
// about one start in a few hundred fails, more often on a busy machine.
class Server {
public:
    explicit Server(const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        process_ = std::make_unique<testsupport::ChildProcess>(testsupport::Launch{
            .program = "Xvfb",
            .args = {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            .out = testsupport::Stream::Null(),
            .err = testsupport::Stream::Null(),
            .descriptors = {{fds[1], 3}}});
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (process_->Started() && !number.empty()) display_ = ":" + number;
    }
    // Empty when Xvfb did not start (scripts/bootstrap.sh installs it).
    const std::string& Display() const { return display_; }

private:
    std::unique_ptr<testsupport::ChildProcess> process_;
    std::string display_;
};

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

inline std::optional<Screen> ReadXwd(const std::string& bytes) {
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
    // Pixels are packed at bits_per_pixel (24 on Xvfb); the line length holds padding, so it
    // does not tell the pixel size.
    const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        bytesPerLine < width * bytesPerPixel)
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
            const std::size_t at =
                data + std::size_t{y} * bytesPerLine + std::size_t{bytesPerPixel} * x;
            std::uint32_t p = 0;
            for (std::uint32_t k = 0; k < bytesPerPixel; ++k) {
                const auto b =
                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
                p |= byteOrder == 0 ? b << (8 * k) : b << (8 * (bytesPerPixel - 1 - k));
            }
            screen.pixels.push_back(channel(p, redMask) << 16 | channel(p, greenMask) << 8 |
                                    channel(p, blueMask));
        }
    return screen;
}

constexpr std::uint32_t kNavy = 0x000080, kRed = 0xFF0000;

// The smallest rectangle of the screen (or of its part `within`) holding every pixel of colour
// `rgb`.
inline QRect Ink(const Screen& screen, std::uint32_t rgb, QRect within = QRect()) {
    const QRect whole(0, 0, screen.width, screen.height);
    within = within.isNull() ? whole : within.intersected(whole);
    QRect ink;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                              static_cast<std::size_t>(x)] == rgb)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Saves the part `area` of the screen as <directory>/<name>.png.
inline bool SaveScreenshot(const Screen& screen, const QRect& area, const std::string& directory,
                           const std::string& name) {
    QImage image(screen.width, screen.height, QImage::Format_RGB32);
    for (int y = 0; y < screen.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < screen.width; ++x)
            line[x] =
                0xFF000000u |
                screen.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                              static_cast<std::size_t>(x)];
    }
    mkdir(directory.c_str(), 0755);
    const QRect inside = area.intersected(image.rect());
    return image.copy(inside.isEmpty() ? image.rect() : inside)
        .save(QString::fromStdString(directory + "/" + name + ".png"));
}
// A fixture on the X display `display_` (which the suite sets: its own Xvfb's, or the one it is
// given): commands run on it, and its whole screen read back.
class OnDisplay : public ::testing::Test {
protected:
    // What `command` prints, run with DISPLAY set to the display (its errors dropped).
    std::string X(const std::string& command) const {
        return testsupport::Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null").out;
    }

    std::optional<Screen> Capture() const { return ReadXwd(X("xwd -root -silent")); }

    // Captures until `done` holds for a screen or `limit` passes.
    std::optional<Screen> CaptureUntil(const std::function<bool(const Screen&)>& done,
                                       std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto screen = Capture();
            if (screen && done(*screen)) return screen;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    std::string display_;
};
}  // namespace testsupport::xvfb
