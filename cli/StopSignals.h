#pragma once
// SIGINT, SIGTERM and (where the system has it) SIGHUP as a request to end the run: the first
// one sets a flag that the run looks at between steps and wakes a write waiting for its reader,
// so the output ends with the line it was writing; a second one of the same kind ends the
// process at once, as it would have without the handler.
#include <atomic>

namespace cli {
// Installs the handlers.
void CatchStopSignals();
// True once a stop signal came. Lock-free: the handler sets it.
const std::atomic<bool>& StopRequested();
// The first stop signal that came, 0 before.
int StopSignal();
// "SIGINT", "SIGTERM", "SIGHUP": as the summary names it.
const char* StopSignalName(int signal);
}  // namespace cli
