// streamdet-mpi: the runner's run shared between the ranks of an MPI job (mpirun -n P
// streamdet-mpi [options]). Every rank reads the same command line; rank 0 alone speaks: it
// writes every step line, in step order, the progress and the summary, and the output is
// streamdet-cli's with the same options, for any number of ranks and --jobs.
#include <mpi.h>

#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "cli/MpiShare.h"
#include "cli/ParallelRun.h"
#include "cli/Session.h"
#include "cli/StopSignals.h"

namespace {
constexpr const char* kProgram = "streamdet-mpi";

// A rank other than 0 that cannot go on ends the whole job: rank 0 would wait for its blocks
// for ever. The message names the rank; mpirun reports the job's end with the status.
[[noreturn]] void AbortJob(int rank, const std::string& what, int status) {
    std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, rank, what.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);  // MPI_Abort does not return; this only says so to the compiler
}
}  // namespace

int main(int argc, char** argv) {
    // One thread calls MPI (the main one); the workers of each rank only compute.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);

    cli::SessionSettings settings;
    settings.program = kProgram;
    settings.version = STREAMDET_VERSION;
    settings.speaks = rank == 0;
    settings.summaryNotes = " on " + std::to_string(ranks) + (ranks == 1 ? " rank" : " ranks");
    // Rank 0's standard output is the launcher's forwarding, never the user's terminal itself.
    settings.bufferOutput = true;
    // Every rank refuses a bad command line alike (exit 2, nothing on standard output); only
    // rank 0 says why.
    const cli::Start start = cli::StartSession(argc, argv, settings);
    if (start.exitStatus >= 0) {
        MPI_Finalize();
        return start.exitStatus;
    }
    const cli::Options& options = start.parsed.options;
    const int jobs = cli::JobsFor(options);
    const cli::mpi::Shares shares{options.firstStep, options.lastStep,
                                  cli::mpi::BlockStepsFor(jobs), ranks};

    if (rank != 0) {
        try {
            cli::mpi::ComputeAndSend(shares, rank, jobs, &cli::StopRequested());
        } catch (const std::bad_alloc&) {
            AbortJob(rank, "out of memory", cli::kOutOfResources);
        } catch (const std::system_error& e) {
            AbortJob(rank,
                     "cannot start " + std::to_string(jobs) + " worker threads (" + e.what() + ")",
                     cli::kOutOfResources);
        }
        MPI_Finalize();
        return 0;
    }

    cli::mpi::Totals totals;
    const int status = cli::RunSession(
        start, settings, jobs, [&](const cli::StepSink& sink, const std::atomic<bool>* stop) {
            totals = cli::mpi::GatherInOrder(shares, jobs, sink, stop);
        });
    // Ended before the last step (a stop signal, a reader gone, a failure): the other ranks
    // may be waiting to hand over blocks that no one will take.
    const std::int64_t rangeSteps =
        options.lastStep >= options.firstStep ? options.lastStep - options.firstStep + 1 : 0;
    if (totals.steps < rangeSteps || status != 0) {
        std::fflush(nullptr);
        MPI_Abort(MPI_COMM_WORLD, status);
    }
    MPI_Finalize();
    return status;
}
