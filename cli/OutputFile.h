#pragma once
// --output FILE: where the step lines go instead of standard output. A regular file (or one
// that does not exist yet) is written under a temporary name beside it and renamed over it
// only when the run succeeds, so a failed or stopped run leaves what was there untouched; a
// device or a pipe (/dev/null, a FIFO) is written in place, as a shell's redirection would.
#include <cstdio>
#include <string>

namespace cli {
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Makes the place to write. False, with the reason, when it cannot be created.
    // `openStream`: also opens it as Stream() (streamdet-mpi's ranks open WritePath with
    // MPI-IO instead).
    bool Open(const std::string& path, bool openStream, std::string& problem);

    std::FILE* Stream() const { return stream_; }
    const std::string& WritePath() const { return writePath_; }
    const std::string& Path() const { return path_; }
    // Written under a temporary name that Commit renames (a regular or new file).
    bool ReplacesOnCommit() const { return temporary_; }

    // The run succeeded: closes the stream and puts the temporary in the file's place. False,
    // with the reason, when either fails (the temporary is removed then).
    bool Commit(std::string& problem);
    // The run did not succeed: closes the stream and removes the temporary.
    void Discard();

private:
    bool CloseStream(std::string& problem);

    std::string path_;       // as given, for the messages
    std::string target_;     // the file the temporary replaces (a link's own file)
    std::string writePath_;  // the temporary, or path_ itself when written in place
    std::FILE* stream_ = nullptr;
    bool temporary_ = false;
};

// "cannot write FILE: reason", the one line a failed write of FILE ends with (the runner's
// and every rank's of streamdet-mpi).
std::string CannotWrite(const std::string& path, const std::string& reason);
}  // namespace cli
