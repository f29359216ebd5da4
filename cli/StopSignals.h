#pragma once
// SIGINT and SIGTERM (and a Windows console's Ctrl+Break) as a request to end the run: the first
// one sets a flag that the run looks at between steps, so the lines written so far stay whole; a
// second one of the same kind ends the process at once, as it would have without the handler.
#include <atomic>

namespace cli {
// Installs the handlers (standard C signal handling, on every platform the runner builds for).
void CatchStopSignals();
// True once a stop signal came. Lock-free: the handler sets it.
const std::atomic<bool>& StopRequested();
// The first stop signal that came, 0 before.
int StopSignal();
// How the summary names a stop signal: as the user gave it (on Windows, the keys).
const char* StopSignalName(int signal);
}  // namespace cli
