#include "cli/OutputFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/platform/Platform.h"
#include "vcl/core/Quote.h"

namespace cli {
namespace fs = std::filesystem;

namespace {
std::string CannotCreate(const std::string& path, const std::string& reason) {
    return "cannot create " + vcl::Quote(path) + ": " + reason;
}
}  // namespace

std::string CannotWrite(const std::string& path, int error) {
    return "cannot write " + vcl::Quote(path) + ": " + std::strerror(error);
}

bool OutputFile::Open(const std::string& path, bool openStream, std::string& problem) {
    path_ = path;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        problem = CannotCreate(path, "it is a directory");
        return false;
    }
    temporary_ = !fs::exists(status) || fs::is_regular_file(status);
    // A link to a file: the file is what gets replaced, as a shell's > writes through it.
    std::string replaced = path;
    if (temporary_ && fs::exists(status) && fs::is_symlink(fs::symlink_status(path, error)))
        replaced = fs::canonical(path, error).string();
    if (error) replaced = path;
    if (!temporary_) {
        // A device or a pipe: written where it is.
        writePath_ = path;
        if (openStream && (stream_ = std::fopen(path.c_str(), "wb")) == nullptr) {
            problem = CannotCreate(path, std::strerror(errno));
            return false;
        }
        return true;
    }
    target_ = replaced;
    std::FILE* made = CreateTemporaryBeside(replaced, writePath_);
    if (made == nullptr) {
        problem = CannotCreate(path, std::strerror(errno));
        writePath_.clear();
        temporary_ = false;
        return false;
    }
    // The file keeps the permissions it had.
    if (fs::exists(status)) fs::permissions(writePath_, status.permissions(), error);
    if (openStream) stream_ = made;
    else std::fclose(made);
    return true;
}

bool OutputFile::CloseStream(std::string& problem) {
    if (stream_ == nullptr) return true;
    const bool closed = std::fflush(stream_) == 0 && std::fclose(stream_) == 0;
    const int error = errno;
    stream_ = nullptr;
    if (!closed) problem = CannotWrite(path_, error);
    return closed;
}

bool OutputFile::Commit(std::string& problem) {
    if (!CloseStream(problem)) {
        Discard();
        return false;
    }
    if (!temporary_) return true;
    std::error_code error;
    fs::rename(writePath_, target_, error);
    if (error) {
        problem = CannotCreate(path_, error.message());
        Discard();
        return false;
    }
    temporary_ = false;
    return true;
}

void OutputFile::Discard() {
    std::string ignored;
    CloseStream(ignored);
    if (temporary_) {
        std::error_code error;
        fs::remove(writePath_, error);
        temporary_ = false;
    }
}
}  // namespace cli
