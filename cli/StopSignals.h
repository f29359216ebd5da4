#pragma once
// SIGINT, SIGTERM and (where the system has it) SIGHUP, and a Windows console's Ctrl+Break, as a
// request to end the run: the first one sets a flag that the run looks at between steps and
// wakes a write waiting for its reader, so the output ends with the line it was writing; a
// second one of the same kind ends the process at once, as it would have without the handler.
#include <string>

#include "stream/Chunks.h"

namespace cli {
// Installs the handlers.
void CatchStopSignals();
// True once a stop signal came. Lock-free: the handler sets it.
const stream::StopFlag& StopSignalFlag();
// The first stop signal that came, 0 before.
int StopSignal();
// A file the first stop signal removes at once, in the handler, before the run looks at the
// flag (streamdet-mpi's --output temporary: a rank held in a call that cannot be left, as
// MPI-IO's open when another rank died there, is ended a second after the signal without
// looking again). Empty: none. A path too long for the handler's buffer is not taken.
void RemoveAtStopSignal(const std::string& path);
// How the summary names a stop signal: "SIGINT", "SIGTERM", "SIGHUP"; on Windows the keys
// the user pressed ("Ctrl+C", "Ctrl+Break").
const char* StopSignalName(int signal);
}  // namespace cli
