#include "cli/OutputFile.h"

#include <cerrno>
#include <cstring>

#include "cli/StopSignals.h"
#include "vcl/core/Quote.h"

namespace cli {
std::string CannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + vcl::QuotePath(path) + ": " + reason;
}

bool OutputFile::Open(const std::string& path, bool openStream, std::string& problem) {
    path_ = path;
    int error = 0;
    if (OpenOutputPlace(path, openStream, place_, error, StopSignalFlag())) return true;
    stopped_ = error == 0;
    if (!stopped_)
        problem = "cannot create " + vcl::QuotePath(path) + ": " + SystemErrorText(error);
    return false;
}

bool OutputFile::Commit(std::string& problem) {
    int error = 0;
    if (!place_.temporary) {
        if (CloseOutputPlace(place_, error)) return true;
        problem = CannotWrite(path_, std::strerror(error));
        return false;
    }
    bool renamed = false;
    if (ReplaceWithTemporary(place_, error, renamed)) return true;
    if (renamed) {
        // In place, not yet on the disk for sure.
        place_.temporary = false;
        problem =
            "cannot write " + vcl::QuotePath(path_) + " to the disk: " + SystemErrorText(error);
    } else {
        // Every line is in the temporary: it stays.
        problem = "cannot replace " + vcl::QuotePath(path_) + ": " + SystemErrorText(error) +
                  "; the lines are in " + vcl::QuotePath(place_.writePath);
        place_.temporary = false;
    }
    return false;
}

void OutputFile::Discard() { RemoveTemporary(place_); }
}  // namespace cli
