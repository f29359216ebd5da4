#pragma once
// Runs the real streamdet-cli binary as a child process and collects what it wrote.
// Standard output and standard error go to temporary files (or standard output to a given
// path or descriptor), so a long run never blocks on a full pipe.
// The binary is the build's own, or the one STREAMDET_CLI names (streamdet-cli.exe), started
// through the program STREAMDET_CLI_LAUNCHER names when it is set (Wine).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace clitest {
inline std::string FromEnvironment(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}
inline std::string RunnerPath() { return FromEnvironment("STREAMDET_CLI", STREAMDET_CLI_PATH); }
inline std::string Launcher() { return FromEnvironment("STREAMDET_CLI_LAUNCHER", ""); }
// The Windows build of the runner, for the few expectations that differ by system.
inline bool RunnerIsWindows() {
    const std::string path = RunnerPath();
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

struct Finished {
    int exitCode = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;  // empty when standard output went elsewhere
    std::string err;  // likewise
};

struct Launch {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to, or replacing in, this environment
    std::string stdoutPath;                  // instead of a temporary file
    int stdoutFd = -1;                       // instead of either
    int stderrFd = -1;                       // instead of a temporary file
};

class Child {
public:
    explicit Child(const Launch& launch) {
        outFile_ = launch.stdoutPath.empty() && launch.stdoutFd < 0 ? TempFile() : "";
        errFile_ = launch.stderrFd < 0 ? TempFile() : "";

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (launch.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, launch.stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(
                &actions, 1, (outFile_.empty() ? launch.stdoutPath : outFile_).c_str(),
                O_WRONLY | O_TRUNC, 0);
        if (launch.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, launch.stderrFd, 2);
        else posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_TRUNC, 0);

        std::vector<std::string> argStrings{RunnerPath()};
        if (!Launcher().empty()) argStrings.insert(argStrings.begin(), Launcher());
        argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!launch.env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
        }
        for (const auto& [name, value] : launch.env) envStrings.push_back(name + "=" + value);

        std::vector<char*> argv = Pointers(argStrings);
        std::vector<char*> envp = Pointers(envStrings);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + argStrings[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) Wait();
        Remove();
    }

    Finished Wait() {
        Finished f;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0) {
        }
        pid_ = 0;
        if (WIFEXITED(status)) f.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
        if (!outFile_.empty()) f.out = Slurp(outFile_);
        if (!errFile_.empty()) f.err = Slurp(errFile_);
        Remove();
        return f;
    }

private:
    static std::string TempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                           "/streamdet-cli-test-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        close(fd);
        return path;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers;
    }
    void Remove() {
        if (!outFile_.empty()) std::remove(outFile_.c_str());
        if (!errFile_.empty()) std::remove(errFile_.c_str());
        outFile_.clear();
        errFile_.clear();
    }

    pid_t pid_ = 0;
    std::string outFile_;
    std::string errFile_;
};

inline Finished Run(const Launch& launch) { return Child(launch).Wait(); }
inline Finished Run(std::vector<std::string> args) {
    return Run(Launch{std::move(args), {}, {}, -1});
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace clitest
