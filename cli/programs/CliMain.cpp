// streamdet-cli: the window's stream with no window, for scripting, verification and
// benchmarks, on every core of one machine. Standard output carries only the step lines;
// everything else goes to standard error.
#include "cli/RunnerMain.h"

int main(int argc, char** argv) { return cli::RunnerMain(argc, argv, STREAMDET_VERSION); }
