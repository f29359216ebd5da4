#pragma once
// A run shared between the ranks of an MPI job. The range is cut into blocks of whole chunks
// (stream/Chunks.h), the same on every rank, and rank 0 hands them out as the ranks (itself
// among them) are ready for more: each rank holds at most kBlocksInFlight blocks not yet
// computed, so a rank slower than its threads say (a busy host, a slower CPU) takes fewer
// blocks instead of setting everyone's pace. Each rank computes its blocks on its own threads
// (started once for the job) and formats their lines itself; its main thread speaks with rank
// 0 meanwhile. Rank 0 writes the blocks in order as they are computed, at most kBlocksAhead a
// rank past the first one not yet written: to standard output (the other ranks send their
// lines), or into --output, where the rank that holds a block's lines writes them with MPI-IO
// at the offset rank 0 gives it. Only the lines that are printed travel. Any rank's signal or
// failure ends every rank with the status the runner gives it, after whole blocks.
#include "cli/Session.h"
#include "cli/mpi/MpiWire.h"

namespace cli::mpi {
// Runs the job's share of `start`'s run on this rank (rank 0 also speaks, through
// `settings`); returns the job's exit status, the same on every rank.
int RunJob(const Wire& wire, const Start& start, const SessionSettings& settings, int jobs);

// Blocks of at most this many chunks (4096 steps: a block in flight stays small), and at
// least this many blocks for every thread of the job (the last blocks end close together).
inline constexpr std::int64_t kMostBlockChunks = 256;
inline constexpr std::int64_t kBlocksPerThread = 32;
// Blocks dealt to a rank and not yet computed, at most: one its threads compute, one waiting
// (the time of a deal's round trip is hidden behind it).
inline constexpr std::int64_t kBlocksInFlight = 2;
// Blocks dealt past the first one not yet written, at most, for every rank: what waits for a
// slow rank's block to be written stays bounded (memory flat), with room for a rank several
// times slower than the others.
inline constexpr std::int64_t kBlocksAhead = 16;
}  // namespace cli::mpi
