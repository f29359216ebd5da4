#pragma once
// Runs the real streamdet-cli binary (or another program) as a child process and collects what
// it wrote. Standard output and standard error go to temporary files (or standard output to a
// given path or descriptor), so a long run never blocks on a full pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace clitest {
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
    std::string program{};                   // the program to start, if not streamdet-cli
    std::vector<int> closed{};               // of 0, 1 and 2: left closed in the child
    std::vector<std::string> unset{};        // removed from this environment
};

class Child {
public:
    explicit Child(const Launch& launch) {
        const auto isClosed = [&](int fd) {
            for (int c : launch.closed)
                if (c == fd) return true;
            return false;
        };
        outFile_ =
            launch.stdoutPath.empty() && launch.stdoutFd < 0 && !isClosed(1) ? TempFile() : "";
        errFile_ = launch.stderrFd < 0 && !isClosed(2) ? TempFile() : "";
#if defined(STREAMDET_CLI_PATH)
        const std::string program = launch.program.empty() ? STREAMDET_CLI_PATH : launch.program;
#else
        const std::string program = launch.program;
#endif

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (isClosed(0)) posix_spawn_file_actions_addclose(&actions, 0);
        else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (isClosed(1)) posix_spawn_file_actions_addclose(&actions, 1);
        else if (launch.stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, launch.stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(
                &actions, 1, (outFile_.empty() ? launch.stdoutPath : outFile_).c_str(),
                O_WRONLY | O_TRUNC, 0);
        if (isClosed(2)) posix_spawn_file_actions_addclose(&actions, 2);
        else if (launch.stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, launch.stderrFd, 2);
        else posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_TRUNC, 0);

        std::vector<std::string> argStrings{program};
        argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool removed = launch.env.count(name) != 0;
            for (const auto& u : launch.unset) removed = removed || u == name;
            if (!removed) envStrings.push_back(entry);
        }
        for (const auto& [name, value] : launch.env) envStrings.push_back(name + "=" + value);

        std::vector<char*> argv = Pointers(argStrings);
        std::vector<char*> envp = Pointers(envStrings);
        const int rc =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) Wait();
        Remove();
    }

    pid_t Pid() const { return pid_; }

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

// Where descriptor `fd` of process `pid` leads ("/dev/null", "pipe:[1234]"); empty when it is
// closed or the process has ended.
inline std::string DescriptorTarget(pid_t pid, int fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the child `pid` has ended (it stays to be reaped by Child::Wait).
inline bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Whether the child `pid` ends within `limit` (a guard against a hang, not a measure).
inline bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until every one of `fds` of the running child `pid` leads to /dev/null, and tells
// whether they came to; false when the child ends first (20 s guard against a hang).
inline bool CameToDevNull(pid_t pid, const std::vector<int>& fds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        bool all = true;
        for (int fd : fds) all = all && DescriptorTarget(pid, fd) == "/dev/null";
        if (all) return true;
        if (Ended(pid)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}  // namespace clitest
