// streamdet-mpi: the runner's run shared between the ranks of an MPI job (mpirun -n P
// streamdet-mpi [options]). Every rank reads its own command line and the ranks agree on it
// before any work; rank 0 alone speaks, and the output is streamdet-cli's with the same
// options, for any number of ranks and --jobs (cli/mpi/MpiJob.h).
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/RunSteps.h"
#include "cli/Session.h"
#include "cli/mpi/MpiJob.h"
#include "cli/mpi/MpiWire.h"

namespace {
using cli::mpi::kProgram;

// The ranks' one decision on their command lines: any refusal, or a run other than rank 0's,
// ends every rank with 2 and one message from rank 0. Nothing is said before (`start` was read
// silently): --help or --version on one rank and a run on another is refused like any other
// disagreement. Returns the exit status when there is no run (rank 0 prints the help or the
// version then), -1 to run; rank 0's decimal separator goes to all.
int Agree(const cli::mpi::Wire& wire, cli::Start& start, int argc, char** argv,
          const cli::SessionSettings& settings) {
    const bool refused = start.parsed.action == cli::ParsedCommandLine::Action::Usage ||
                         (start.exitStatus == cli::kBadCommandLine);
    const std::int64_t refuser = cli::mpi::Smallest(wire, refused ? wire.rank : wire.ranks);
    if (refuser < wire.ranks) {
        // Rank 0 says its own reason; another rank's comes to rank 0 to be said.
        if (refuser == 0 && wire.rank == 0)
            std::fputs(cli::UsageError(kProgram, start.parsed.problem).c_str(), stderr);
        if (refuser != 0) {
            if (wire.rank == refuser) cli::mpi::SendText(wire, 0, start.parsed.problem);
            if (wire.rank == 0)
                std::fputs(cli::UsageError(
                               kProgram, "rank " + std::to_string(refuser) + ": " +
                                             cli::mpi::ReceiveText(wire, static_cast<int>(refuser)))
                               .c_str(),
                           stderr);
        }
        return cli::kBadCommandLine;
    }
    const std::string run = cli::AgreedRun(start.parsed);
    const bool differs = cli::mpi::BroadcastText(wire, run) != run;
    const std::int64_t other = cli::mpi::Smallest(wire, differs ? wire.rank : wire.ranks);
    if (other < wire.ranks) {
        if (wire.rank == 0)
            std::fputs(cli::UsageError(kProgram, "rank " + std::to_string(other) +
                                                     " was given another run than rank 0 (only "
                                                     "--jobs may differ between ranks)")
                           .c_str(),
                       stderr);
        return cli::kBadCommandLine;
    }
    if (start.exitStatus >= 0) {
        // The help or the version, read again, this time aloud.
        if (wire.rank != 0) return start.exitStatus;
        cli::SessionSettings aloud = settings;
        aloud.speaks = true;
        return cli::StartSession(argc, argv, aloud).exitStatus;
    }
    cli::Options& options = start.parsed.options;
    options.separator = cli::mpi::BroadcastText(wire, cli::SeparatorOf(options));
    return -1;
}

// A job whose ranks all run on this host (Open MPI tells each rank the job's size and how many
// of its ranks share the host) needs no network layer: by default Open MPI tries every layer
// it has for one before it settles, which takes most of a short job's start (8 ranks here:
// 0.46 s, of which mpirun itself takes 0.09 s). Told to take its own ob1 at once (shared
// memory between the ranks of a host) it starts in about half of that. A choice the user
// made (--mca pml, OMPI_MCA_pml) stands.
void PreferSharedMemoryOnOneHost() {
    const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
    const char* local = std::getenv("OMPI_COMM_WORLD_LOCAL_SIZE");
    if (size != nullptr && local != nullptr && std::string(size) == local)
        setenv("OMPI_MCA_pml", "ob1", 0);
}
}  // namespace

int main(int argc, char** argv) {
    PreferSharedMemoryOnOneHost();
    // One thread calls MPI (the main one); the workers of each rank only compute.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    // Failures come back as codes, checked where they happen, instead of ending the job
    // with a message of the library's.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    cli::mpi::Wire wire;
    MPI_Comm_rank(MPI_COMM_WORLD, &wire.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &wire.ranks);

    cli::SessionSettings settings;
    settings.program = kProgram;
    settings.version = STREAMDET_VERSION;
    // Silent until the ranks agree (Agree), then rank 0 alone speaks.
    settings.speaks = false;
    settings.acceptsMpiOptions = true;
    settings.summaryNotes =
        " on " + std::to_string(wire.ranks) + (wire.ranks == 1 ? " rank" : " ranks");
    // Rank 0's standard output is the launcher's forwarding, never the user's terminal itself.
    settings.bufferOutput = true;
    // Open MPI's mpirun reads rank 0's output at most 4096 bytes at a time, and stops reading
    // it while it ends a job (a signal to mpirun): in pieces that end at line ends, what it
    // forwarded ends at a line end where it kept up with the reads.
    settings.linePieceBytes = 4096;
    cli::Start start = cli::StartSession(argc, argv, settings);
    wire.timeoutSeconds = start.parsed.options.rankTimeout;
    int status = Agree(wire, start, argc, argv, settings);
    settings.speaks = wire.rank == 0;
    if (status < 0)
        status = cli::mpi::RunJob(wire, start, settings, cli::JobsFor(start.parsed.options));
    MPI_Finalize();
    return status;
}
