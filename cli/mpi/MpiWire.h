#pragma once
// What streamdet-mpi's ranks say to each other, and how they wait for it: every wait is a
// request tested in short sleeps (no spinning) with the job's limit (--rank-timeout), and
// every message is checked against the size that is due before it is used. A wait past the
// limit, or a message that is not what was due, ends the whole job with one line naming the
// rank. Only MpiWire.cpp and the job's files include <mpi.h>.
#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cli::mpi {
inline constexpr const char* kProgram = "streamdet-mpi";

// Message tags. kQuietTag: the rank that sends it ends the job and speaks for it; the others
// say nothing more.
enum Tag : int { kReportTag = 1, kLinesTag, kTextTag, kDealTag, kQuietTag };

// This rank, the job's size, and how long a wait may take.
struct Wire {
    int rank = 0;
    int ranks = 1;
    std::int64_t timeoutSeconds = 0;  // 0: no limit
};

// Ends the job at once with `status`: "streamdet-mpi: rank R: what" on standard error first,
// every other rank told to say nothing more, the temporary given to RemoveOnAbort removed.
[[noreturn]] void AbortJob(const Wire& wire, const std::string& what, int status);
// The file an abort removes (--output's temporary, where this rank sees it); empty: none.
// On rank 0 a stop signal removes it too, at once (see RemoveAtStopSignal): rank 0 may be held
// in MPI-IO's open when the launcher ends the job, and is never heard from again.
void RemoveOnAbort(const Wire& wire, const std::string& path);
// Every line is in the temporary: a stop signal from now on no longer removes it, which rank
// 0's output then puts in place.
void KeepAtStopSignal();
// Removes that file now (a job stopped by a signal: mpirun's SIGKILL follows its SIGTERM a
// second later, and the run never puts the file in place).
void RemoveTheTemporary();
// Whether another rank ends the job (AbortJob): then this one says nothing more, removes
// what RemoveOnAbort names and waits to be ended. Looked at in every wait.
void QuietIfAnotherEnds(const Wire& wire);

// How often a rank shows it is alive while the job runs (a quarter of --rank-timeout), in
// microseconds; 0 without a limit. The main thread of every rank is free for it while the
// threads compute, so the limit measures a process that is silent, never a long block.
std::int64_t BeatMicroseconds(const Wire& wire);
// The steady clock, in microseconds.
std::int64_t NowMicroseconds();
// The clock silences are measured on, in microseconds: the steady clock less the stretches in
// which this rank itself did not look (held by SIGSTOP, or off every CPU of a busy machine, for
// more than a tenth of a second between two looks). Another rank is silent only while this one
// listens: a rank held longer than --rank-timeout, whose peers' words wait unread meanwhile,
// does not blame them once it runs again. Main thread only; every wait and turn looks at it.
std::int64_t ListeningMicroseconds();
// After a call that returns only once every rank has made it (MPI-IO's open and close, which
// have no form that returns at once), with ListeningMicroseconds() just before it: the time in
// it was spent waiting for the others, as in a wait that looks, not held (the others wait in
// it too, or are the ones still on their way to it).
void ListenedThroughout();
// "no answer from rank R for S s (--rank-timeout); ending the job", the words of a timeout.
std::string NoAnswer(int whom, std::int64_t limitMicroseconds);

// How many times the job's limit a wait for rank `whom` may take on this rank: rank 0 is given
// half the limit again, and each rank after the first an eighth more (up to twice the limit),
// so that rank 0 names a silent rank before the others blame it, and one rank speaks when
// rank 0 is the silent one. 1 for every other wait.
double PatienceFor(const Wire& wire, int whom);

// Rank 0 said something: waits for it count from now.
void HeardFromRankZero();

// A wait for one of several things, in sleeps that grow from 20 µs to 1 ms (an answer that
// is there soon is taken at once, a long wait costs no CPU), with the job's limit counted from
// the last progress. `patience` times the limit: more than 1 on a rank waiting for rank 0, so
// that rank 0 names whoever stopped answering before the others blame rank 0.
class Waiting {
public:
    // `since`: when the silence began (0: now).
    Waiting(const Wire& wire, double patience, std::int64_t since = 0);
    // Something came: the limit starts again, and the sleeps are short again.
    void Progress();
    // Sleeps once (the caller looks again after it).
    void Nap();
    // The caller slept the nap its own way (waiting on something of its own): the next is longer.
    void Napped();
    // How long the next sleep is.
    std::int64_t NapMicroseconds() const { return napMicroseconds_; }
    // Past the limit: AbortJob, naming the rank `whom` (-1: "the other ranks").
    void Check(int whom) const;

private:
    const Wire& wire_;
    const std::int64_t limitMicroseconds_;
    std::int64_t began_;  // of the wait, in steady-clock microseconds
    std::int64_t napMicroseconds_ = 20;
};

// Whether `request` is done, without waiting (its status into `status`); a request that
// failed (a message longer than was due) ends the job naming `whom`.
bool Arrived(const Wire& wire, MPI_Request& request, int whom, MPI_Status& status);
// Ends the job when the message of `status` is not `bytes` long.
void CheckSize(const Wire& wire, const MPI_Status& status, std::size_t bytes);

// Waits for `request`. `whom`: the rank waited for, or -1 for "the other ranks".
// Past the limit: AbortJob naming both.
void Await(const Wire& wire, MPI_Request& request, int whom, MPI_Status* status = nullptr);

// Receives exactly `bytes` bytes from rank `from` into `into` (sized here); anything else
// ends the job with a message naming the sender.
void ReceiveExactly(const Wire& wire, int from, int tag, std::size_t bytes,
                    std::vector<unsigned char>& into);
void SendBytes(const Wire& wire, int to, int tag, const void* data, std::size_t bytes);

// A text from rank `from` of any length (its size probed first), or to rank `to`.
std::string ReceiveText(const Wire& wire, int from);
void SendText(const Wire& wire, int to, const std::string& text);

// The whole job's collectives, each with the limit: rank 0's bytes to every rank (the length
// first), the largest and smallest of every rank's value.
std::string BroadcastText(const Wire& wire, const std::string& fromRankZero);
std::int64_t Largest(const Wire& wire, std::int64_t value);
std::int64_t Smallest(const Wire& wire, std::int64_t value);
// Every rank's value, in rank order, on every rank.
std::vector<std::int64_t> Everyones(const Wire& wire, std::int64_t value);
}  // namespace cli::mpi
