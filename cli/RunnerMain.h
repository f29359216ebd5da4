#pragma once
// streamdet-cli as a function: what its main runs, so that the benchmarks and tests that time
// or check "the runner" take the very path the program takes (command line, engine on --jobs
// threads, the line formats, standard output, the summary).

namespace cli {
// The whole program: reads argv, runs, writes to the standard streams; returns the exit
// status. `version` is what --version prints after the program's name.
int RunnerMain(int argc, char** argv, const char* version);
}  // namespace cli
