/*
 * Gives the ranks blocking sends, receives and collectives that can time out. Each operation
 * starts in its nonblocking form and Await polls it to the end; only ReceiveText also has a
 * probing loop of its own, since it must learn a size before it can receive. Because the functions
 * return only after completion, buffers and requests can be locals. Await relies on MPI returning
 * error codes, which main arranges, and collectives must be called in the same order on every
 * rank.
 */
#include "cli/MpiWire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/Session.h"

namespace cli::mpi {
namespace {
std::string Sender(int rank) { return "rank " + std::to_string(rank); }

int CountOf(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    return count;
}

// Waits for a collective, where no single rank can be blamed: -1 makes the messages say "the other
// ranks".
void Collective(const Wire& wire, MPI_Request& request) { Await(wire, request, -1); }
}  // namespace

// The streams are flushed by hand because neither MPI_Abort nor _Exit can be counted on to do it.
void AbortJob(const Wire& wire, const std::string& what, int status) {
    std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, wire.rank, what.c_str());
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);  // MPI_Abort does not return; this only says so to the compiler
}

// On return the request is MPI_REQUEST_NULL, so the caller may use the variable again. With a
// limit of 30 s, rank 3 waits 60 s for rank 0 while rank 0 waits 30 s for rank 3.
void Await(const Wire& wire, MPI_Request& request, int whom, MPI_Status* status) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    // Sleeps that grow from 20 µs to 1 ms: an answer that is there soon is taken at once, a
    // long wait costs no CPU.
    auto nap = std::chrono::microseconds(20);
    // Rank 0 waits for every other rank, the others for rank 0 alone: they give it twice the
    // time, so that the rank 0 names whoever stopped answering before they blame rank 0.
    const auto limit =
        std::chrono::seconds(wire.timeoutSeconds * (whom == 0 && wire.rank != 0 ? 2 : 1));
    MPI_Status ignored;
    for (;;) {
        int done = 0;
        // The test also lets MPI move the transfer along. A message longer than the posted buffer
        // shows up here as an error code, so ReceiveExactly has only the short ones left to catch.
        if (MPI_Test(&request, &done, status != nullptr ? status : &ignored) != MPI_SUCCESS)
            AbortJob(wire,
                     (whom >= 0 ? Sender(whom) : std::string("the other ranks")) +
                         " sent more than was due",
                     kRankFailed);
        // Looked at before the clock, so an answer found by the first test after the limit still
        // counts.
        if (done != 0) return;
        if (wire.timeoutSeconds > 0 && Clock::now() - began > limit)
            AbortJob(wire,
                     "no answer from " +
                         (whom >= 0 ? Sender(whom) : std::string("the other ranks")) + " for " +
                         std::to_string(limit.count()) + " s (--rank-timeout); ending the job",
                     kRankFailed);
        std::this_thread::sleep_for(nap);
        // The naps run 20, 40, 80, 160, 320, 640 and then 1000 µs, where doubling would give 1280.
        nap = std::min(nap * 2, std::chrono::microseconds(1000));
    }
}

// `into` is sized before the receive is posted and must not be resized until Await returns, since
// MPI writes straight into it. What it held before is lost.
void ReceiveExactly(const Wire& wire, int from, int tag, std::size_t bytes,
                    std::vector<unsigned char>& into) {
    into.resize(bytes);
    MPI_Request request;
    MPI_Irecv(into.data(), static_cast<int>(bytes), MPI_BYTE, from, tag, MPI_COMM_WORLD, &request);
    MPI_Status status;
    Await(wire, request, from, &status);
    const int count = CountOf(status);
    if (static_cast<std::size_t>(count) != bytes)
        AbortJob(wire,
                 Sender(from) + " sent " + std::to_string(count) + " bytes where " +
                     std::to_string(bytes) + " were due",
                 kRankFailed);
}

// `data` must stay unchanged until this returns. The size goes to MPI as an int, so one message
// holds at most 2147483647 bytes.
void SendBytes(const Wire& wire, int to, int tag, const void* data, std::size_t bytes) {
    MPI_Request request;
    MPI_Isend(data, static_cast<int>(bytes), MPI_BYTE, to, tag, MPI_COMM_WORLD, &request);
    Await(wire, request, to);
}

std::string ReceiveText(const Wire& wire, int from) {
    // Probed in the same short sleeps as every wait, so that the buffer fits what came.
    MPI_Status status;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    for (int found = 0;;) {
        // The probe leaves the message in place; the receive below, with the same sender and tag,
        // then takes that very message. An empty text still arrives, as a message of 0 bytes.
        MPI_Iprobe(from, kTextTag, MPI_COMM_WORLD, &found, &status);
        if (found != 0) break;
        if (wire.timeoutSeconds > 0 &&
            Clock::now() - began > std::chrono::seconds(wire.timeoutSeconds))
            AbortJob(wire, "no answer from " + Sender(from) + " (--rank-timeout)", kRankFailed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<unsigned char> bytes;
    ReceiveExactly(wire, from, kTextTag, static_cast<std::size_t>(CountOf(status)), bytes);
    return {bytes.begin(), bytes.end()};
}

void SendText(const Wire& wire, int to, const std::string& text) {
    SendBytes(wire, to, kTextTag, text.data(), text.size());
}

// Every rank must call this, but only rank 0's argument is sent; the others may pass their own
// text and compare it with the result, as Agree does.
std::string BroadcastText(const Wire& wire, const std::string& fromRankZero) {
    // On the other ranks this value is overwritten by the first broadcast, which has to finish
    // before they can size their buffer.
    std::int64_t length = static_cast<std::int64_t>(fromRankZero.size());
    MPI_Request request;
    MPI_Ibcast(&length, 1, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    std::string text =
        wire.rank == 0 ? fromRankZero : std::string(static_cast<std::size_t>(length), '\0');
    // Runs for length 0 too, so that the ranks make the same collective calls whatever the text.
    MPI_Ibcast(text.data(), static_cast<int>(length), MPI_CHAR, 0, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    return text;
}

namespace {
// `value` and `result` are separate variables because MPI does not allow the two buffers of a
// reduction to overlap.
std::int64_t Reduced(const Wire& wire, std::int64_t value, MPI_Op op) {
    std::int64_t result = 0;
    MPI_Request request;
    MPI_Iallreduce(&value, &result, 1, MPI_INT64_T, op, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    return result;
}
}  // namespace

std::int64_t Largest(const Wire& wire, std::int64_t value) { return Reduced(wire, value, MPI_MAX); }
// Agree finds the lowest rank with a problem this way: of 4 ranks, those without one pass 4, so 4,
// 4, 2, 4 gives 2, and a result of 4 means none.
std::int64_t Smallest(const Wire& wire, std::int64_t value) {
    return Reduced(wire, value, MPI_MIN);
}
}  // namespace cli::mpi

namespace cli::mpi {
// Sized before the call because each rank's value lands at the index of its rank: 5, 0 and 7 from
// ranks 0 to 2 give {5, 0, 7} on all three.
std::vector<std::int64_t> Everyones(const Wire& wire, std::int64_t value) {
    std::vector<std::int64_t> all(static_cast<std::size_t>(wire.ranks));
    MPI_Request request;
    MPI_Iallgather(&value, 1, MPI_INT64_T, all.data(), 1, MPI_INT64_T, MPI_COMM_WORLD, &request);
    Await(wire, request, -1);
    return all;
}
}  // namespace cli::mpi
