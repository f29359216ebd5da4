#pragma once
// A run shared between the ranks of an MPI job. The range is cut into blocks of whole chunks
// (stream/Chunks.h), the same on every rank, dealt out in rounds: in each round every rank
// takes consecutive blocks, as many as its share of the job's threads (one each when every
// rank has the same --jobs). Each rank computes its blocks on its own threads (started once
// for the job) and formats their lines itself, up to eight blocks ahead; its main thread takes
// part in the rounds meanwhile. A round: every rank tells rank 0 how its block went (steps,
// bytes of lines, or why it cannot go on), rank 0 tells every rank what all said, and then the
// lines are written in rank order: into --output by every rank itself with MPI-IO at offsets
// from the byte counts, or sent to rank 0, which writes them to standard output. Only the
// lines that are printed travel. Any rank's signal or failure ends every rank after the same
// round, with the status the runner gives it.
#include "cli/MpiWire.h"
#include "cli/Session.h"

namespace cli::mpi {
// Runs the job's share of `start`'s run on this rank (rank 0 also speaks, through
// `settings`); returns the job's exit status, the same on every rank.
int RunJob(const Wire& wire, const Start& start, const SessionSettings& settings, int jobs);

// Blocks of at most this many chunks (4096 steps: a block in flight stays small), and at
// least this many blocks a rank (a rank's pace evens out over them).
inline constexpr std::int64_t kMostBlockChunks = 256;
inline constexpr std::int64_t kBlocksPerRank = 16;
// Blocks of a round at most, over all ranks.
inline constexpr std::int64_t kMostRoundBlocks = 1024;
}  // namespace cli::mpi
