// What the POSIX systems share: Linux, and Node.js through Emscripten's POSIX layer (its file
// system on the real one).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/platform/Platform.h"

namespace cli {
bool Utf8Arguments(int argc, char** argv, std::vector<std::string>& arguments,
                   std::string& /*problem*/) {
    // The bytes as given: the options tell bytes that are no UTF-8 where they matter.
    arguments.assign(argv, argv + argc);
    return true;
}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& made) {
    // mkstemp's six X: a name no other process holds, made with O_EXCL.
    std::string name = path + ".tmp-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // mkstemp makes it 0600; a new output file is the usual 0666 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    made = name;
    return stream;
}
}  // namespace cli
