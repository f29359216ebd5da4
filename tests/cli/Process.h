#pragma once
// The real streamdet-cli binary as a child process (tests/support/ChildProcess.h): standard
// input from /dev/null, standard output and standard error captured unless a test sends them
// elsewhere.
// The binary is the build's own, or the one STREAMDET_CLI names (streamdet-cli.exe), started
// through the program STREAMDET_CLI_LAUNCHER names when it is set (Wine, or qemu-user for the
// 64-bit ARM build).
#include <concepts>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testsupport::runner {
using testsupport::CameToDevNull;
using testsupport::DescriptorTarget;
using testsupport::Finished;
using testsupport::Lines;
using testsupport::Slurp;

inline std::string FromEnvironment(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}
inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}
inline std::string RunnerPath() { return FromEnvironment("STREAMDET_CLI", STREAMDET_CLI_PATH); }
inline std::string Launcher() { return FromEnvironment("STREAMDET_CLI_LAUNCHER", ""); }
// The runner for another processor, started through qemu-user (scripts/qemu-run.sh).
inline bool RunnerIsEmulated() { return EndsWith(Launcher(), "qemu-run.sh"); }
// The Windows build of the runner, for the few expectations that differ by system.
inline bool RunnerIsWindows() { return EndsWith(RunnerPath(), ".exe"); }
// The runner for Node.js (streamdet-cli.js, started by node).
inline bool RunnerIsNode() { return EndsWith(RunnerPath(), ".js"); }
// Windows and Node.js hand a program its arguments as text: bytes that are no UTF-8 do not
// reach it.
inline bool RunnerTakesTextArguments() { return RunnerIsWindows() || RunnerIsNode(); }
// Why a limit on the runner's address space (ulimit -v) cannot be tried here; empty where it
// can.
inline std::string WhyNoAddressSpaceLimit() {
    if (RunnerIsWindows()) return "the address-space limit is a Linux process's";
    if (RunnerIsEmulated()) return "qemu-user reserves the emulated program's address space itself";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizers reserve far more address space than the limit";
#else
    return "";
#endif
}
// The runner as a shell's exec starts it: through the launcher when there is one.
inline std::vector<std::string> RunnerCommand() {
    std::vector<std::string> command;
    if (!Launcher().empty()) command.push_back(Launcher());
    command.push_back(RunnerPath());
    return command;
}

// How a test starts a process: the tests' one launcher (tests/support/ChildProcess.h). With no
// program it starts the runner, through STREAMDET_CLI_LAUNCHER when that is set.
using testsupport::Launch;

inline testsupport::Launch RunnerLaunch(testsupport::Launch launch) {
    if (!launch.program.empty()) return launch;
    launch.program = RunnerPath();
    if (!Launcher().empty()) launch.launcher = {Launcher()};
    // A library preloaded into the emulated runner would be offered to the emulator's own
    // loader as well, which cannot load it and says so on standard error: qemu-user hands it
    // to the emulated program alone.
    if (RunnerIsEmulated()) {
        if (const auto preload = launch.env.find("LD_PRELOAD"); preload != launch.env.end()) {
            launch.env["QEMU_SET_ENV"] = "LD_PRELOAD=" + preload->second;
            launch.env.erase(preload);
        }
    }
    return launch;
}

class Child : public testsupport::ChildProcess {
public:
    explicit Child(const Launch& launch) : ChildProcess(RunnerLaunch(launch)) {}
};

// A Launch (a template, so that a braced list of words, Run({"--help"}), is always the runner's
// arguments), or the runner's arguments alone.
template <class L>
requires std::same_as<L, Launch> Finished Run(const L& launch) { return Child(launch).Wait(); }
inline Finished Run(std::vector<std::string> args) {
    return Child(Launch{.args = std::move(args)}).Wait();
}
}  // namespace testsupport::runner
