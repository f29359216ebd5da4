#pragma once
// Child processes for the tests: any program (a path, or a name looked up in PATH) with its
// arguments, run directly or through a launcher (wine, valgrind...), in this process's
// environment with variables added, replaced or removed, its standard streams captured, sent
// to a file, a descriptor or /dev/null, or shared with this process; a wait that kills the
// child when a time limit passes; and a shell command with its output.
//
// Captured output goes through temporary files, so a long run never blocks on a full pipe
// and binary output (screen images) arrives whole. Time limits only guard against a hang:
// tests assert what a process did, never how long it took.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {
// The whole content of the file at `path` (empty when there is none).
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the terminal's side of a pty until the child's side closes (EIO), so the terminal
// never fills up; `until` (if given) returns early once what was read so far satisfies it.
inline void ReadTerminal(int master, std::string& terminal,
                         const std::function<bool(const std::string&)>& until = nullptr) {
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
        terminal.append(buffer, static_cast<std::size_t>(n));
        if (until && until(terminal)) return;
    }
}

struct Finished {
    int exitCode = -1;      // the exit status; -1 when a signal ended it or it never started
    int signal = 0;         // the signal that ended it, if one did
    bool timedOut = false;  // killed because its time limit passed
    std::string out;        // what it wrote to a captured standard output
    std::string err;        // likewise for standard error; why it did not start, if it did not
    double cpuSeconds = 0;  // the CPU time it took, all its threads (user and system)
    long peakKiB = 0;       // its peak resident memory (ru_maxrss, which Linux keeps across exec)
};

// Where one of the child's standard streams goes (standard input: where it comes from).
struct Stream {
    enum class Kind { Capture, Null, File, Descriptor, Inherit, Merged, Closed };
    Kind kind = Kind::Capture;
    std::string path{};
    int fd = -1;

    static Stream Capture() { return {}; }  // into a temporary file, read when it has ended
    static Stream Null() { return {Kind::Null, {}, -1}; }  // /dev/null
    static Stream File(std::string path) { return {Kind::File, std::move(path), -1}; }
    static Stream Descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }  // one of ours
    static Stream Inherit() { return {Kind::Inherit, {}, -1}; }              // this process's own
    static Stream Merged() { return {Kind::Merged, {}, -1}; }  // standard error: with the output
    static Stream Closed() { return {Kind::Closed, {}, -1}; }  // no descriptor at all
};

struct Launch {
    std::string program{};                     // a path, or a name looked up in PATH
    std::vector<std::string> args{};           // after the program's name
    std::map<std::string, std::string> env{};  // added to, or replacing in, this environment
    std::vector<std::string> unset{};          // removed from it
    std::vector<std::string> launcher{};       // {"wine"}: runs `wine PROGRAM ARGS...`
    Stream in = Stream::Null();
    Stream out = Stream::Capture();
    Stream err = Stream::Capture();
    std::vector<std::pair<int, int>> descriptors{};  // {ours, its number in the child}: more files
};

class ChildProcess {
public:
    explicit ChildProcess(const Launch& launch) { Start(launch); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is asked to end (SIGTERM), and killed if it has not after 10 s.
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGTERM);
            Wait(std::chrono::seconds(10));
        }
        RemoveFiles();
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Whether it has not ended yet (an ended child is reaped here).
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        if (wait4(pid_, &status_, WNOHANG, &usage_) != pid_) return true;
        reaped_ = true;
        return false;
    }

    bool Signal(int signal) const { return pid_ > 0 && !reaped_ && kill(pid_, signal) == 0; }

    // Until it ends.
    Finished Wait() {
        Reap();
        return Result(false);
    }

    // Until it ends or `limit` passes; then it is killed (SIGKILL) and the result says so.
    Finished Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool timedOut = Running();
        if (timedOut) kill(pid_, SIGKILL);
        Reap();
        return Result(timedOut);
    }

private:
    void Reap() {
        if (pid_ <= 0 || reaped_) return;
        while (wait4(pid_, &status_, 0, &usage_) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    void Start(const Launch& launch) {
        std::vector<std::string> argStrings = launch.launcher;
        argStrings.push_back(launch.program);
        argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool removed = launch.env.count(name) != 0;
            for (const std::string& unset : launch.unset) removed = removed || unset == name;
            if (!removed) envStrings.push_back(entry);
        }
        for (const auto& [name, value] : launch.env) envStrings.push_back(name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const auto& [ours, theirs] : launch.descriptors)
            posix_spawn_file_actions_adddup2(&actions, ours, theirs);
        const bool ready = Redirect(actions, 0, launch.in) && Redirect(actions, 1, launch.out) &&
                           Redirect(actions, 2, launch.err);
        std::vector<char*> argv = Pointers(argStrings);
        std::vector<char*> envp = Pointers(envStrings);
        const int rc =
            ready ? posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) : EIO;
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = 0;
            startError_ = "cannot start " + argStrings[0] + ": " + std::strerror(rc);
        }
    }

    bool Redirect(posix_spawn_file_actions_t& actions, int fd, const Stream& stream) {
        const int writing = O_WRONLY | O_CREAT | O_TRUNC;
        switch (stream.kind) {
            case Stream::Kind::Capture:
                if (fd == 0) return Redirect(actions, fd, Stream::Null());
                captures_[fd] = TempFile();
                if (captures_[fd].empty()) return false;
                return posix_spawn_file_actions_addopen(&actions, fd, captures_[fd].c_str(),
                                                        writing, 0600) == 0;
            case Stream::Kind::Null:
                return posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                        fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
            case Stream::Kind::File:
                return posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(),
                                                        fd == 0 ? O_RDONLY : writing, 0644) == 0;
            case Stream::Kind::Descriptor:
                return posix_spawn_file_actions_adddup2(&actions, stream.fd, fd) == 0;
            case Stream::Kind::Inherit:
                return true;
            case Stream::Kind::Merged:
                return fd == 2 && posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
            case Stream::Kind::Closed:
                return posix_spawn_file_actions_addclose(&actions, fd) == 0;
        }
        return false;
    }

    Finished Result(bool timedOut) {
        Finished f;
        if (pid_ <= 0) {
            f.err = startError_;
            return f;
        }
        f.timedOut = timedOut;
        if (WIFEXITED(status_)) f.exitCode = WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) f.signal = WTERMSIG(status_);
        f.cpuSeconds = static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
                       static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6;
        f.peakKiB = usage_.ru_maxrss;
        if (!captures_[1].empty()) f.out = Slurp(captures_[1]);
        if (!captures_[2].empty()) f.err = Slurp(captures_[2]);
        RemoveFiles();
        return f;
    }

    static std::string TempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string path =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/streamdet-test-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) return "";
        close(fd);
        return path;
    }
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers;
    }
    void RemoveFiles() {
        for (std::string& path : captures_) {
            if (!path.empty()) std::remove(path.c_str());
            path.clear();
        }
    }

    pid_t pid_ = 0;
    int status_ = 0;
    rusage usage_{};
    bool reaped_ = false;
    std::string startError_;
    std::string captures_[3];  // the temporary files of captured streams, by descriptor
};

inline Finished Run(const Launch& launch) { return ChildProcess(launch).Wait(); }

// `command` run by /bin/sh; standard output and standard error together in `out`.
inline Finished Shell(const std::string& command) {
    return Run({.program = "/bin/sh", .args = {"-c", command}, .err = Stream::Merged()});
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether process `pid` has a handler for `signal` (its caught-signal mask in /proc).
inline bool CatchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u) != 0;
    return false;
}

// Polls `condition` until it holds or `limit` passes; returns its last value.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Where descriptor `fd` of process `pid` leads ("/dev/null", "pipe:[1234]"); empty when it is
// closed or the process has ended.
inline std::string DescriptorTarget(pid_t pid, int fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the child `pid` has ended (it stays to be reaped by its ChildProcess).
inline bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits until every one of `fds` of the running child `pid` leads to /dev/null, and tells
// whether they came to; false when the child ends first (20 s guard against a hang).
inline bool CameToDevNull(pid_t pid, const std::vector<int>& fds) {
    return WaitUntil(
               [&] {
                   bool all = true;
                   for (int fd : fds) all = all && DescriptorTarget(pid, fd) == "/dev/null";
                   return all || Ended(pid);
               },
               std::chrono::seconds(20)) &&
           !Ended(pid);
}
}  // namespace testsupport
