#include "cli/mpi/MpiWire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/Session.h"
#include "cli/StopSignals.h"

namespace cli::mpi {
namespace {
std::string Sender(int rank) { return "rank " + std::to_string(rank); }

int CountOf(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    return count;
}

void Collective(const Wire& wire, MPI_Request& request) { Await(wire, request, -1); }
}  // namespace

namespace {
// What an abort removes (only this thread calls MPI, and only it aborts).
std::string& RemovedOnAbort() {
    static std::string path;
    return path;
}
}  // namespace

void RemoveTheTemporary() {
    RemoveAtStopSignal({});
    if (!RemovedOnAbort().empty()) std::remove(RemovedOnAbort().c_str());
    RemovedOnAbort().clear();
}

void RemoveOnAbort(const Wire& wire, const std::string& path) {
    RemovedOnAbort() = path;
    // Rank 0's alone: another rank's stop does not remove what rank 0 may still put in place.
    if (wire.rank == 0) RemoveAtStopSignal(path);
}

void KeepAtStopSignal() { RemoveAtStopSignal({}); }

void AbortJob(const Wire& wire, const std::string& what, int status) {
    // The others first, so that whatever the launcher does to them next they say nothing.
    static const char quiet = 0;
    std::vector<MPI_Request> told;
    for (int rank = 0; rank < wire.ranks; ++rank) {
        if (rank == wire.rank) continue;
        told.emplace_back();
        MPI_Isend(&quiet, 1, MPI_BYTE, rank, kQuietTag, MPI_COMM_WORLD, &told.back());
    }
    // A short while for the notes to leave (a rank that is stopped never takes its own).
    const std::int64_t until = NowMicroseconds() + 100000;
    for (int done = 0; done == 0 && NowMicroseconds() < until;) {
        MPI_Testall(static_cast<int>(told.size()), told.data(), &done, MPI_STATUSES_IGNORE);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RemoveTheTemporary();
    std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, wire.rank, what.c_str());
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);  // MPI_Abort does not return; this only says so to the compiler
}

namespace {
// The job's limit times `patience`, in microseconds.
std::int64_t LimitMicroseconds(const Wire& wire, double patience) {
    return static_cast<std::int64_t>(static_cast<double>(wire.timeoutSeconds) * 1e6 * patience);
}

std::string Whom(int whom) { return whom >= 0 ? Sender(whom) : std::string("the other ranks"); }

// Seconds as a person writes them: "2", "1.5", "0.25".
std::string SecondsOf(std::int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(microseconds) / 1e6);
    return text;
}

// ListeningMicroseconds' record: when this rank last looked, how long it was away in all (the
// stretches it did not look, less a tenth of a second each) and its longest such stretch.
std::int64_t lastLook = 0;
std::int64_t away = 0;
std::int64_t longestHold = 0;

// Whether this rank was held about as long as the least patient of the others waits for it
// (less the beat it may have been quiet before): they have ended the job then, or do as soon
// as they run, and their word to say nothing may never come (it waits behind what they sent
// to this rank while it was held, and goes with them).
bool GivenUp(const Wire& wire) {
    if (wire.ranks < 2 || wire.timeoutSeconds == 0) return false;
    const Wire waiter{
        .rank = wire.rank == 0 ? 1 : 0, .ranks = wire.ranks, .timeoutSeconds = wire.timeoutSeconds};
    return longestHold >
           LimitMicroseconds(wire, PatienceFor(waiter, wire.rank)) - BeatMicroseconds(wire);
}
}  // namespace

void QuietIfAnotherEnds(const Wire& wire) {
    if (wire.ranks < 2) return;
    int found = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, kQuietTag, MPI_COMM_WORLD, &found, MPI_STATUS_IGNORE);
    const bool givenUp = found == 0 && GivenUp(wire);
    if (found == 0 && !givenUp) return;
    RemoveTheTemporary();
    std::fflush(nullptr);
    // The launcher ends this process once the aborting rank's word reaches it, with SIGTERM
    // first (SIGKILL a second later): that ends it at once. In case none comes (the launcher's
    // host cut off from this one), the end comes here: after --rank-timeout, as for any
    // silence, or 30 s without one.
    const std::int64_t linger = wire.timeoutSeconds > 0 ? wire.timeoutSeconds * 1000000 : 30000000;
    const std::int64_t until = NowMicroseconds() + linger;
    while (!StopSignalFlag().load() && NowMicroseconds() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (givenUp && !StopSignalFlag().load()) {
        // Nobody ended this rank: then the others were held as long (a machine too busy to
        // run any of them), and this is the one word of the job's end.
        std::fprintf(
            stderr,
            "%s: rank %d: held for %s s, as long as the others wait for it; ending the job\n",
            kProgram, wire.rank, SecondsOf(longestHold).c_str());
        std::fflush(nullptr);
    }
    std::_Exit(kRankFailed);
}

namespace {
std::int64_t heardFromRankZero = 0;  // when this rank last heard from rank 0 (0: not yet)
}  // namespace

void HeardFromRankZero() { heardFromRankZero = ListeningMicroseconds(); }

std::int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t ListeningMicroseconds() {
    constexpr std::int64_t kLongestLook = 100000;
    const std::int64_t now = NowMicroseconds();
    if (lastLook != 0 && now - lastLook > kLongestLook) {
        away += now - lastLook - kLongestLook;
        longestHold = std::max(longestHold, now - lastLook);
    }
    lastLook = now;
    return now - away;
}

void ListenedThroughout() {
    if (lastLook != 0) lastLook = NowMicroseconds();
}

double PatienceFor(const Wire& wire, int whom) {
    return whom == 0 && wire.rank != 0 ? 1.5 + 0.125 * std::min(wire.rank - 1, 4) : 1.0;
}

std::int64_t BeatMicroseconds(const Wire& wire) { return wire.timeoutSeconds * 1000000 / 4; }

std::string NoAnswer(int whom, std::int64_t limitMicroseconds) {
    return "no answer from " + Whom(whom) + " for " + SecondsOf(limitMicroseconds) +
           " s (--rank-timeout); ending the job";
}

Waiting::Waiting(const Wire& wire, double patience, std::int64_t since)
    : wire_(wire),
      limitMicroseconds_(LimitMicroseconds(wire, patience)),
      began_(since > 0 ? since : ListeningMicroseconds()) {}

void Waiting::Progress() {
    began_ = ListeningMicroseconds();
    napMicroseconds_ = 20;
}

void Waiting::Nap() {
    std::this_thread::sleep_for(std::chrono::microseconds(napMicroseconds_));
    Napped();
}

void Waiting::Napped() { napMicroseconds_ = std::min<std::int64_t>(napMicroseconds_ * 2, 1000); }

void Waiting::Check(int whom) const {
    QuietIfAnotherEnds(wire_);
    if (limitMicroseconds_ > 0 && ListeningMicroseconds() - began_ > limitMicroseconds_)
        AbortJob(wire_, NoAnswer(whom, limitMicroseconds_), kRankFailed);
}

bool Arrived(const Wire& wire, MPI_Request& request, int whom, MPI_Status& status) {
    int done = 0;
    if (MPI_Test(&request, &done, &status) != MPI_SUCCESS)
        AbortJob(wire, Whom(whom) + " sent more than was due", kRankFailed);
    return done != 0;
}

void CheckSize(const Wire& wire, const MPI_Status& status, std::size_t bytes) {
    const int count = CountOf(status);
    if (static_cast<std::size_t>(count) != bytes)
        AbortJob(wire,
                 Sender(status.MPI_SOURCE) + " sent " + std::to_string(count) + " bytes where " +
                     std::to_string(bytes) + " were due",
                 kRankFailed);
}

void Await(const Wire& wire, MPI_Request& request, int whom, MPI_Status* status) {
    // Rank 0's silence counts from when it was last heard, whatever this rank did since.
    Waiting waiting(wire, PatienceFor(wire, whom),
                    whom == 0 && wire.rank != 0 ? heardFromRankZero : 0);
    MPI_Status ignored;
    while (!Arrived(wire, request, whom, status != nullptr ? *status : ignored)) {
        waiting.Check(whom);
        waiting.Nap();
    }
}

void ReceiveExactly(const Wire& wire, int from, int tag, std::size_t bytes,
                    std::vector<unsigned char>& into) {
    into.resize(bytes);
    MPI_Request request;
    MPI_Irecv(into.data(), static_cast<int>(bytes), MPI_BYTE, from, tag, MPI_COMM_WORLD, &request);
    MPI_Status status;
    Await(wire, request, from, &status);
    CheckSize(wire, status, bytes);
}

void SendBytes(const Wire& wire, int to, int tag, const void* data, std::size_t bytes) {
    MPI_Request request;
    MPI_Isend(data, static_cast<int>(bytes), MPI_BYTE, to, tag, MPI_COMM_WORLD, &request);
    Await(wire, request, to);
}

std::string ReceiveText(const Wire& wire, int from) {
    // Probed in the same short sleeps as every wait, so that the buffer fits what came.
    MPI_Status status;
    const std::int64_t began = ListeningMicroseconds();
    for (int found = 0;;) {
        MPI_Iprobe(from, kTextTag, MPI_COMM_WORLD, &found, &status);
        if (found != 0) break;
        QuietIfAnotherEnds(wire);
        if (wire.timeoutSeconds > 0 &&
            ListeningMicroseconds() - began > wire.timeoutSeconds * 1000000)
            AbortJob(wire, NoAnswer(from, wire.timeoutSeconds * 1000000), kRankFailed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<unsigned char> bytes;
    ReceiveExactly(wire, from, kTextTag, static_cast<std::size_t>(CountOf(status)), bytes);
    return {bytes.begin(), bytes.end()};
}

void SendText(const Wire& wire, int to, const std::string& text) {
    SendBytes(wire, to, kTextTag, text.data(), text.size());
}

std::string BroadcastText(const Wire& wire, const std::string& fromRankZero) {
    std::int64_t length = static_cast<std::int64_t>(fromRankZero.size());
    MPI_Request request;
    MPI_Ibcast(&length, 1, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    std::string text =
        wire.rank == 0 ? fromRankZero : std::string(static_cast<std::size_t>(length), '\0');
    MPI_Ibcast(text.data(), static_cast<int>(length), MPI_CHAR, 0, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    return text;
}

namespace {
std::int64_t Reduced(const Wire& wire, std::int64_t value, MPI_Op op) {
    std::int64_t result = 0;
    MPI_Request request;
    MPI_Iallreduce(&value, &result, 1, MPI_INT64_T, op, MPI_COMM_WORLD, &request);
    Collective(wire, request);
    return result;
}
}  // namespace

std::int64_t Largest(const Wire& wire, std::int64_t value) { return Reduced(wire, value, MPI_MAX); }
std::int64_t Smallest(const Wire& wire, std::int64_t value) {
    return Reduced(wire, value, MPI_MIN);
}
}  // namespace cli::mpi

namespace cli::mpi {
std::vector<std::int64_t> Everyones(const Wire& wire, std::int64_t value) {
    std::vector<std::int64_t> all(static_cast<std::size_t>(wire.ranks));
    MPI_Request request;
    MPI_Iallgather(&value, 1, MPI_INT64_T, all.data(), 1, MPI_INT64_T, MPI_COMM_WORLD, &request);
    Await(wire, request, -1);
    return all;
}
}  // namespace cli::mpi
