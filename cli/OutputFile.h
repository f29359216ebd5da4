#pragma once
// --output FILE: where the step lines go instead of standard output, opened with the safety of a
// shell's `> FILE` and more (OpenOutputPlace in cli/Platform.h says how each kind of place is
// found and opened). A regular file (or one that does not exist yet) is written under a
// temporary name beside it and renamed over it, durably, only when the run succeeds, so that a
// failed or stopped run leaves what was there; where a replacement would lose what > keeps, or
// cannot be made, it is written in place, as > writes it, decided before the run starts. A
// descriptor the process has, a device or a pipe is written in place.
#include <string>

#include "cli/platform/Platform.h"

namespace cli {
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Makes the place to write. False, with the reason, when it cannot be written; false with
    // `problem` empty when a stop signal came while the open waited (Stopped()).
    // `openStream`: also opens it for writing (streamdet-mpi's ranks open WritePath with
    // MPI-IO instead).
    bool Open(const std::string& path, bool openStream, std::string& problem);
    bool Stopped() const { return stopped_; }

    // Where the lines are written, and how.
    int Descriptor() const { return place_.fd; }
    bool MayBlock() const { return place_.mayBlock; }
    bool IsTerminal() const { return place_.terminal; }
    const std::string& WritePath() const { return place_.writePath; }
    const std::string& Path() const { return path_; }
    // Written under a temporary name that Commit renames (a regular or new file).
    bool ReplacesOnCommit() const { return place_.temporary; }

    // The run succeeded: the lines closed and, from a temporary, put in the file's place. False,
    // with the reason, when a step fails; a temporary holding every line is left then, and the
    // reason names it.
    bool Commit(std::string& problem);
    // The run did not succeed: closes the file and removes the temporary.
    void Discard();

private:
    std::string path_;  // as given, for the messages
    OutputPlace place_;
    bool stopped_ = false;
};

// "cannot write FILE: reason", the one line a failed write of FILE ends with (the runner's
// and every rank's of streamdet-mpi).
std::string CannotWrite(const std::string& path, const std::string& reason);
}  // namespace cli
