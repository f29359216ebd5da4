// Loaded into streamdet-mpi's ranks with LD_PRELOAD: the rank STREAMDET_DIE_IN_FILE_OPEN names
// dies (SIGKILL) as it opens --output with MPI-IO, as a rank whose host goes down just then,
// while the others wait for it inside their own open, which no rank can leave early. Every
// other rank opens it through MPI's profiling interface, as usual.
#include <mpi.h>

#include <csignal>
#include <cstdlib>

extern "C" int MPI_File_open(MPI_Comm comm, const char* filename, int amode, MPI_Info info,
                             MPI_File* fh) {
    const char* dying = std::getenv("STREAMDET_DIE_IN_FILE_OPEN");
    const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
    if (dying != nullptr && rank != nullptr && std::atol(dying) == std::atol(rank))
        std::raise(SIGKILL);
    return PMPI_File_open(comm, filename, amode, info, fh);
}
