#include "cli/mpi/MpiJob.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "cli/OutputFile.h"
#include "cli/RunSteps.h"
#include "cli/StopSignals.h"
#include "cli/mpi/MpiMessages.h"
#include "stream/Parallel.h"
#include "vcl/core/Quote.h"

namespace cli::mpi {
namespace {
// A note or a deal to rank `to`, in the bytes they travel as.
void Send(const Wire& wire, int to, const Note& note) {
    const NoteBytes bytes = Encode(note);
    SendBytes(wire, to, kReportTag, bytes.data(), bytes.size());
}
void Send(const Wire& wire, int to, const Deal& deal) {
    const DealBytes bytes = Encode(deal);
    SendBytes(wire, to, kDealTag, bytes.data(), bytes.size());
}

// A status no exit has: the reader of rank 0's standard output went away; the job ends with 0.
constexpr std::int64_t kReaderGone = -1;

// The run's steps as blocks of whole chunks, the same on every rank: kBlocksPerThread for every
// thread of the job, of at most kMostBlockChunks chunks.
stream::Chunks BlocksOf(const Options& options, std::int64_t jobThreads) {
    stream::Chunks blocks{options.firstStep, options.lastStep, stream::kDefaultChunkSteps};
    const std::int64_t wanted = std::max<std::int64_t>(1, kBlocksPerThread * jobThreads);
    blocks.blockChunks =
        std::clamp<std::int64_t>((blocks.TotalChunks() + wanted - 1) / wanted, 1, kMostBlockChunks);
    return blocks;
}

struct Block {
    std::int64_t number = 0;
    std::int64_t steps = 0;
    std::string lines;  // the printed ones
};

// This rank's computing: blocks given to it (by rank 0's dealing) are computed on threads of
// their own, started once, in the order given, and their lines formatted there, while the main
// thread speaks with the other ranks.
class RankCompute {
public:
    RankCompute(const stream::Chunks& blocks, const StepLines& lines, int jobs)
        : blocks_(blocks), lines_(lines), jobs_(jobs) {
        try {
            thread_ = std::thread([this] { Compute(); });
        } catch (...) {
            failure_ = CurrentFailure(jobs_, 0);
            ended_ = true;
        }
    }
    RankCompute(const RankCompute&) = delete;
    RankCompute& operator=(const RankCompute&) = delete;
    ~RankCompute() {
        Abandon();
        if (thread_.joinable()) thread_.join();
    }

    void Give(std::int64_t block) {
        {
            std::lock_guard lock(mutex_);
            given_.push_back(block);
        }
        changed_.notify_all();
    }

    // A computed block, if one is ready.
    bool TryNext(Block& block) {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return false;
        block = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }
    // Sleeps until a block is ready, the computing ends, or `microseconds` pass.
    void WaitFor(std::int64_t microseconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::microseconds(microseconds),
                          [this] { return !ready_.empty() || ended_; });
    }
    // Whether the computing has ended (only a failure or a stop signal ends it), and why.
    bool Ended(Failure& failure) const {
        std::lock_guard lock(mutex_);
        failure = failure_;
        return ended_;
    }

private:
    // No block is taken any more.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            abandon_ = true;
        }
        changed_.notify_all();
    }

    // The engine's next block: the next one given, once it is.
    std::int64_t Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !given_.empty() || abandon_; });
        if (abandon_) return -1;
        const std::int64_t block = given_.front();
        given_.pop_front();
        taken_.push_back(block);
        return block;
    }

    void Compute() {
        stream::ParallelPlan plan;
        plan.first = blocks_.first;
        plan.last = blocks_.last;
        plan.threads = jobs_;
        plan.chunkSteps = blocks_.size;
        plan.blockChunks = blocks_.blockChunks;
        plan.takeBlock = [this] { return Take(); };
        // Its workers end (a failure, threads that would not start): one waiting in Take
        // returns.
        plan.ending = [this] { Abandon(); };
        plan.stop = &StopSignalFlag();
        Block current;
        std::int64_t steps = 0;  // steps computed
        Failure failure;
        try {
            stream::ComputeStepsInOrder(plan, [&](std::span<const StepResult> chunk) {
                for (const StepResult& r : chunk) lines_.Append(r, current.lines);
                current.steps += static_cast<std::int64_t>(chunk.size());
                steps += static_cast<std::int64_t>(chunk.size());
                std::lock_guard lock(mutex_);
                if (abandon_) return false;
                // A block is handed over whole.
                if (chunk.back().step != blocks_.BlockLast(taken_.front())) return true;
                current.number = taken_.front();
                taken_.pop_front();
                ready_.push_back(std::exchange(current, Block{}));
                changed_.notify_all();
                return true;
            });
        } catch (...) {
            failure = CurrentFailure(jobs_, steps);
        }
        std::lock_guard lock(mutex_);
        failure_ = failure;
        ended_ = true;
        changed_.notify_all();
    }

    const stream::Chunks blocks_;
    const StepLines& lines_;
    const int jobs_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::int64_t> given_;  // not yet taken by the engine
    std::deque<std::int64_t> taken_;  // taken and not yet whole, in order
    std::deque<Block> ready_;
    bool ended_ = false;
    bool abandon_ = false;
    Failure failure_;
    std::thread thread_;  // started once the rest is ready
};

// Why this rank's computing cannot go on: its failure, or a stop signal; status 0 while it can.
Failure OwnEnd(const RankCompute& compute) {
    Failure failure;
    const bool ended = compute.Ended(failure);
    if (failure.status != 0) return failure;
    if (StopSignalFlag().load())
        return {std::string("stopped by ") + StopSignalName(StopSignal()), 128 + StopSignal()};
    if (ended) return {"its computing ended before its last block", kRankFailed};
    return {};
}

std::string MpiError(int code) {
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    return std::string(text, static_cast<std::size_t>(length));
}

// --output under MPI: every rank's lines at their offset, with MPI-IO.
class SharedFile {
public:
    ~SharedFile() { Close(); }
    // Collective: false on every rank when any cannot open it (`problem` on that rank).
    bool Open(const Wire& wire, const std::string& path, std::string& problem) {
        ListeningMicroseconds();
        // Not created: rank 0 has made it, and one that a stop removed meanwhile stays away.
        const int code =
            MPI_File_open(MPI_COMM_WORLD, path.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file_);
        ListenedThroughout();
        if (code != MPI_SUCCESS) {
            file_ = MPI_FILE_NULL;
            problem = MpiError(code);
        }
        return Largest(wire, code != MPI_SUCCESS ? 1 : 0) == 0;
    }
    // False with the reason when the bytes did not all go.
    bool WriteAt(std::int64_t offset, const std::string& bytes, std::string& problem) {
        if (bytes.empty()) return true;
        errno = 0;
        MPI_Status status;
        const int code = MPI_File_write_at(file_, offset, bytes.data(),
                                           static_cast<int>(bytes.size()), MPI_BYTE, &status);
        int count = 0;
        if (code == MPI_SUCCESS) MPI_Get_count(&status, MPI_BYTE, &count);
        if (code == MPI_SUCCESS && static_cast<std::size_t>(count) == bytes.size()) return true;
        // The system's reason where the library kept it (a full disk: ENOSPC).
        const int error = errno;
        problem = error != 0            ? std::strerror(error)
                  : code != MPI_SUCCESS ? MpiError(code)
                                        : "a short write";
        return false;
    }
    // Collective, on every rank alike.
    void Close() {
        if (file_ == MPI_FILE_NULL) return;
        ListeningMicroseconds();
        MPI_File_close(&file_);
        ListenedThroughout();
    }

private:
    MPI_File file_ = MPI_FILE_NULL;
};
}  // namespace

namespace {
// A rank other than 0: computes the blocks rank 0 gives it and hands their lines on (to rank 0,
// or into --output where rank 0 says), until rank 0 ends the job; returns the job's status.
std::int64_t FollowDeals(const Wire& wire, const stream::Chunks& blocks, RankCompute& compute,
                         SharedFile& file, const Options& options, bool toFile) {
    std::map<std::int64_t, std::string> held;  // --output: computed, waiting for their offset
    std::int64_t status = 0;                   // this rank's failure, once said
    Deal deal;
    DealBytes dealBytes{};
    MPI_Request request;
    MPI_Irecv(dealBytes.data(), static_cast<int>(dealBytes.size()), MPI_BYTE, 0, kDealTag,
              MPI_COMM_WORLD, &request);
    HeardFromRankZero();
    Waiting waiting(wire, PatienceFor(wire, 0));
    const std::int64_t beat = BeatMicroseconds(wire);
    std::int64_t lastSaid = NowMicroseconds();
    auto say = [&](const Note& note) {
        Send(wire, 0, note);
        lastSaid = NowMicroseconds();
    };
    auto fail = [&](const Failure& failure) {
        status = failure.status;
        say({.kind = Note::kFailed, .status = failure.status});
        SendText(wire, 0, failure.what);
    };
    for (;;) {
        ListeningMicroseconds();  // a turn is a look, whether or not it waits
        if (beat > 0 && NowMicroseconds() - lastSaid >= beat) say({.kind = Note::kAlive});
        MPI_Status arrived;
        if (Arrived(wire, request, 0, arrived)) {
            CheckSize(wire, arrived, dealBytes.size());
            deal = DealOf(dealBytes);
            waiting.Progress();
            HeardFromRankZero();
            if (deal.kind == Deal::kEnd) break;
            if (deal.kind == Deal::kAlive) {
                // Rank 0 is there.
            } else if (deal.kind == Deal::kTake && deal.block >= 0 &&
                       deal.block < blocks.Blocks()) {
                compute.Give(deal.block);
            } else if (const auto it = held.find(deal.block);
                       deal.kind == Deal::kWrite && it != held.end()) {
                std::string problem;
                if (status == 0 && !file.WriteAt(deal.offset, it->second, problem))
                    fail({CannotWrite(options.output, problem), kWriteFailed});
                held.erase(it);
            } else if (const auto copy = held.find(deal.block);
                       deal.kind == Deal::kForget && copy != held.end()) {
                held.erase(copy);
            } else {
                AbortJob(wire, "rank 0 sent a deal that was not due", kRankFailed);
            }
            MPI_Irecv(dealBytes.data(), static_cast<int>(dealBytes.size()), MPI_BYTE, 0, kDealTag,
                      MPI_COMM_WORLD, &request);
            continue;
        }
        if (status == 0) {
            Block block;
            if (compute.TryNext(block)) {
                const Note note{.kind = Note::kComputed,
                                .block = block.number,
                                .steps = block.steps,
                                .bytes = static_cast<std::int64_t>(block.lines.size())};
                say(note);
                if (toFile) held.emplace(block.number, std::move(block.lines));
                else if (note.bytes > 0)
                    SendBytes(wire, 0, kLinesTag, block.lines.data(), block.lines.size());
                continue;
            }
            if (const Failure end = OwnEnd(compute); end.status != 0) fail(end);
        }
        waiting.Check(0);
        // Woken at once by a computed block; after a failure only rank 0's word is awaited.
        if (status == 0) {
            compute.WaitFor(waiting.NapMicroseconds());
            waiting.Napped();
        } else {
            waiting.Nap();
        }
    }
    Send(wire, 0, Note{.kind = Note::kFinal, .status = status});
    return deal.status;
}

// How the job ended, as rank 0 saw it.
struct JobEnd {
    std::int64_t status = 0;
    int rank = -1;      // the rank that ended it
    std::string words;  // what that rank says
    int silent = -1;    // a rank that never said its last word (its process is gone)
};

// Rank 0: hands out the blocks as the ranks (itself among them) are ready for more, at most
// kBlocksInFlight a rank and never more than kBlocksAhead a rank past the first block not yet
// written, and writes the computed blocks in order: to standard output, or into --output by the
// rank that holds the lines, at the offset from the bytes before them.
class Dealer {
public:
    // `toFile`: every rank writes its own lines into --output (otherwise they travel to rank 0,
    // whose output writes them).
    Dealer(const Wire& wire, const stream::Chunks& blocks, RankCompute& compute, SharedFile& file,
           RunOutput& output, const Options& options, bool toFile, std::int64_t offset)
        : wire_(wire),
          blocks_(blocks),
          compute_(compute),
          file_(file),
          output_(output),
          options_(options),
          toFile_(toFile),
          inFlight_(static_cast<std::size_t>(wire.ranks), 0),
          offset_(offset) {}

    JobEnd Run(JobEnd end) {
        end_ = std::move(end);
        if (wire_.ranks > 1) Listen();
        Waiting waiting(wire_, 1);
        heard_.assign(static_cast<std::size_t>(wire_.ranks), ListeningMicroseconds());
        while (end_.status == 0 && nextWrite_ < blocks_.Blocks()) {
            ListeningMicroseconds();  // a turn is a look, whether or not it waits
            ShowAlive();
            DealWhatMayGo();
            bool progressed = false;
            Block own;
            if (compute_.TryNext(own)) {
                --inFlight_[0];
                out_.erase({own.number, 0});
                const auto bytes = static_cast<std::int64_t>(own.lines.size());
                if (!Done(own.number))
                    computed_.emplace(own.number,
                                      Computed{0, own.steps, bytes, std::move(own.lines)});
                progressed = true;
            } else if (const Failure failure = OwnEnd(compute_); failure.status != 0) {
                end_ = {failure.status, 0, failure.what};
            }
            MPI_Status arrived;
            if (end_.status == 0 && wire_.ranks > 1 && Arrived(wire_, request_, -1, arrived)) {
                Take(arrived);
                progressed = true;
            }
            WriteInOrder();
            if (progressed) {
                waiting.Progress();
                continue;
            }
            CheckEveryRank();
            compute_.WaitFor(waiting.NapMicroseconds());  // woken at once by its own block
            waiting.Napped();
        }
        // Stopped: the temporary goes first, before anything that may take a while.
        if (end_.status > 128 && end_.status < 128 + 65) RemoveTheTemporary();
        EndEveryRank();
        return end_;
    }

private:
    struct Computed {
        int rank = 0;
        std::int64_t steps = 0;
        std::int64_t bytes = 0;
        std::string lines;  // rank 0's own, or received (standard output)
    };

    // Every other rank hears from rank 0 at least every beat.
    void ShowAlive() {
        const std::int64_t beat = BeatMicroseconds(wire_);
        if (beat == 0 || wire_.ranks < 2 || NowMicroseconds() - lastBeat_ < beat) return;
        lastBeat_ = NowMicroseconds();
        for (int rank = 1; rank < wire_.ranks; ++rank) {
            Send(wire_, rank, Deal{.kind = Deal::kAlive});
        }
    }

    // A rank silent for the job's limit ends it (whatever it computes, it says it is alive
    // every beat).
    void CheckEveryRank() const {
        QuietIfAnotherEnds(wire_);
        const std::int64_t limit = wire_.timeoutSeconds * 1000000;
        if (limit == 0) return;
        const std::int64_t now = ListeningMicroseconds();
        for (int rank = 1; rank < wire_.ranks; ++rank)
            if (now - heard_[static_cast<std::size_t>(rank)] > limit)
                AbortJob(wire_, NoAnswer(rank, limit), kRankFailed);
    }

    void Listen() {
        MPI_Irecv(note_.data(), static_cast<int>(note_.size()), MPI_BYTE, MPI_ANY_SOURCE,
                  kReportTag, MPI_COMM_WORLD, &request_);
    }

    // Whether block `b`'s lines are in (written, or waiting for the blocks before them).
    bool Done(std::int64_t b) const { return b < nextWrite_ || computed_.contains(b); }

    void DealTo(int rank, std::int64_t block) {
        out_.insert({block, rank});
        ++inFlight_[static_cast<std::size_t>(rank)];
        if (rank == 0) {
            compute_.Give(block);
        } else {
            Send(wire_, rank, Deal{.kind = Deal::kTake, .block = block});
        }
    }

    // The oldest block that one other rank alone holds and that is not in yet: what a rank
    // with room takes again once no new block may go (the window full behind a slow rank, or
    // every block dealt), so that no block waits on a single rank; -1 when there is none.
    std::int64_t Lagging(int rank) const {
        for (auto it = out_.begin(); it != out_.end();) {
            const std::int64_t b = it->first;
            int holders = 0;
            bool holds = false;
            for (; it != out_.end() && it->first == b; ++it) {
                ++holders;
                holds = holds || it->second == rank;
            }
            if (holders == 1 && !holds && !Done(b)) return b;
        }
        return -1;
    }

    void DealWhatMayGo() {
        const std::int64_t most =
            std::min(blocks_.Blocks(), nextWrite_ + kBlocksAhead * wire_.ranks);
        for (bool dealt = true; dealt && nextDeal_ < most;) {
            dealt = false;
            for (int r = 0; r < wire_.ranks && nextDeal_ < most; ++r) {
                const int rank = (turn_ + r) % wire_.ranks;
                if (inFlight_[static_cast<std::size_t>(rank)] >= kBlocksInFlight) continue;
                DealTo(rank, nextDeal_++);
                dealt = true;
            }
            turn_ = (turn_ + 1) % wire_.ranks;
        }
        if (nextDeal_ < most || wire_.ranks < 2) return;
        // Near the end of the window: the first copy of a block to come in is written (the
        // bytes are the same whoever computes them), the others are forgotten.
        for (int rank = 0; rank < wire_.ranks; ++rank) {
            while (inFlight_[static_cast<std::size_t>(rank)] < kBlocksInFlight) {
                const std::int64_t b = Lagging(rank);
                if (b < 0) break;
                DealTo(rank, b);
            }
        }
    }

    // A note that came: its size and block checked; the lines that follow it taken.
    void Take(const MPI_Status& arrived) {
        CheckSize(wire_, arrived, note_.size());
        const int from = arrived.MPI_SOURCE;
        const Note note = NoteOf(note_);
        Listen();
        heard_[static_cast<std::size_t>(from)] = ListeningMicroseconds();
        if (note.kind == Note::kAlive) return;
        if (note.kind == Note::kFailed) {
            const std::string words = ReceiveText(wire_, from);
            if (end_.status == 0) end_ = {note.status, from, words};
            return;
        }
        if (note.kind == Note::kFinal) {
            if (!saidFinal_[static_cast<std::size_t>(from)]) ++finals_;
            saidFinal_[static_cast<std::size_t>(from)] = true;
            return;
        }
        if (note.kind != Note::kComputed || out_.erase({note.block, from}) == 0 || note.bytes < 0 ||
            note.steps < 0)
            AbortJob(wire_, "rank " + std::to_string(from) + " sent a note that was not due",
                     kRankFailed);
        --inFlight_[static_cast<std::size_t>(from)];
        std::vector<unsigned char> lines;
        if (!toFile_ && note.bytes > 0)
            ReceiveExactly(wire_, from, kLinesTag, static_cast<std::size_t>(note.bytes), lines);
        if (end_.status != 0 || ending_) return;
        if (Done(note.block)) {
            // Another copy came first.
            if (toFile_) {
                Send(wire_, from, Deal{.kind = Deal::kForget, .block = note.block});
            }
            return;
        }
        computed_.emplace(note.block,
                          Computed{from, note.steps, note.bytes, {lines.begin(), lines.end()}});
    }

    void WriteInOrder() {
        for (auto it = computed_.find(nextWrite_); end_.status == 0 && it != computed_.end();
             it = computed_.find(nextWrite_)) {
            const Computed& c = it->second;
            if (!toFile_) {
                if (!output_.Add(c.steps, c.lines))
                    end_ = {output_.ReaderGone() ? kReaderGone : kWriteFailed, 0, {}};
            } else {
                std::string problem;
                if (c.rank == 0 && !file_.WriteAt(offset_, c.lines, problem))
                    end_ = {kWriteFailed, 0, CannotWrite(options_.output, problem)};
                if (c.rank != 0) {
                    Send(wire_, c.rank,
                         Deal{.kind = Deal::kWrite, .block = nextWrite_, .offset = offset_});
                }
                offset_ += c.bytes;
                output_.Add(c.steps, {});
            }
            computed_.erase(it);
            ++nextWrite_;
        }
    }

    // Every other rank is told how the job ends, and heard to its last word (a write into
    // --output that failed comes in then).
    void EndEveryRank() {
        ending_ = true;
        for (int rank = 1; rank < wire_.ranks; ++rank) {
            Send(wire_, rank, Deal{.kind = Deal::kEnd, .status = end_.status});
        }
        // A job ended by its launcher (mpirun sends SIGTERM to every rank, SIGKILL a second
        // later; also when a rank died) leaves half a second for the last words; a rank that
        // says none then is named.
        const std::int64_t began = NowMicroseconds();
        Waiting waiting(wire_, 1);
        while (finals_ < wire_.ranks - 1) {
            MPI_Status arrived;
            if (Arrived(wire_, request_, -1, arrived)) {
                Take(arrived);
                waiting.Progress();
                continue;
            }
            if (StopSignalFlag().load() && NowMicroseconds() - began > 500000) {
                for (int rank = 1; rank < wire_.ranks && end_.silent < 0; ++rank)
                    if (!saidFinal_[static_cast<std::size_t>(rank)]) end_.silent = rank;
                return;  // the request stays: the job is aborted
            }
            waiting.Check(-1);
            waiting.Nap();
        }
        if (wire_.ranks > 1) MPI_Cancel(&request_);
        if (wire_.ranks > 1) MPI_Request_free(&request_);
    }

    const Wire& wire_;
    const stream::Chunks& blocks_;
    RankCompute& compute_;
    SharedFile& file_;
    RunOutput& output_;
    const Options& options_;
    const bool toFile_;
    std::vector<std::int64_t> inFlight_;  // of each rank: dealt, not yet computed
    // Blocks dealt and not yet handed over, each with its rank (a block dealt again: twice).
    std::set<std::pair<std::int64_t, int>> out_;
    std::map<std::int64_t, Computed> computed_;  // computed, not yet written
    std::int64_t nextDeal_ = 0;
    std::int64_t nextWrite_ = 0;
    std::int64_t offset_;              // in --output, of the next block written
    int turn_ = 0;                     // the rank dealt to first in the next pass
    std::vector<std::int64_t> heard_;  // of each rank: when it last said something
    std::int64_t lastBeat_ = 0;        // when rank 0 last showed it is alive
    int finals_ = 0;                   // ranks that said their last word
    bool ending_ = false;              // every rank told the end
    std::vector<bool> saidFinal_ = std::vector<bool>(static_cast<std::size_t>(wire_.ranks), false);
    NoteBytes note_{};
    MPI_Request request_ = MPI_REQUEST_NULL;
    JobEnd end_;
};
}  // namespace

namespace {
// Where the lines go: rank 0's standard output, or --output, written by every rank with MPI-IO
// (every rank sees the same file) or by rank 0 alone (the others send their lines, as to
// standard output).
enum class Place { kStandardOutput, kEveryRank, kRankZero };

// Whether every rank sees the folder of --output as rank 0 does: rank 0 writes a token into a
// file of its own there, every rank reads it back through the same absolute path; the file is
// removed then. Ranks started in other folders, or on hosts without a shared file system, or
// with a private mount there, do not. Returns the first rank that does not (-1: all do).
std::int64_t FirstRankThatDoesNotSee(const Wire& wire, const Options& options) {
    namespace fs = std::filesystem;
    std::string made;
    std::string token;
    if (wire.rank == 0) {
        std::error_code ignored;
        const fs::path target = fs::weakly_canonical(fs::absolute(options.output), ignored);
        std::string pattern = target.string() + ".check-XXXXXX";
        if (const int fd = mkstemp(pattern.data()); fd >= 0) {
            made = pattern;
            token = std::to_string(getpid()) + '.' + std::to_string(NowMicroseconds()) + '.' +
                    std::to_string(std::random_device{}());
            const bool written =
                write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
            if (close(fd) != 0 || !written) token.clear();
        }
    }
    // No token: rank 0 cannot write there, which its own opening of --output says.
    const std::string path = BroadcastText(wire, token.empty() ? std::string() : made);
    token = BroadcastText(wire, token);
    bool sees = wire.rank == 0 || path.empty();
    if (!sees) {
        std::ifstream in(path, std::ios::binary);
        std::string read;
        std::getline(in, read, '\0');
        sees = read == token;
    }
    const std::int64_t first = Smallest(wire, sees ? wire.ranks : wire.rank);
    if (!made.empty()) std::remove(made.c_str());
    if (path.empty()) return 0;
    return first < wire.ranks ? first : -1;
}

// Where this job's lines go, the same on every rank; -1 when the job cannot write them (said
// once, by rank 0).
int WhereLinesGo(const Wire& wire, const Options& options, Place& place) {
    place = Place::kStandardOutput;
    if (options.output.empty()) return 0;
    // A pipe, a FIFO, a device: written in place, by rank 0 (MPI-IO writes at offsets).
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(options.output, ignored);
    const bool inPlace = wire.rank == 0 && std::filesystem::exists(status) &&
                         !std::filesystem::is_regular_file(status) &&
                         !std::filesystem::is_directory(status);
    if (Largest(wire, inPlace ? 1 : 0) != 0) {
        place = Place::kRankZero;
        return 0;
    }
    const std::int64_t other = FirstRankThatDoesNotSee(wire, options);
    if (other < 0) {
        place = Place::kEveryRank;
        return 0;
    }
    place = Place::kRankZero;
    if (other == 0) return 0;  // rank 0 cannot write there: its output says why
    if (options.mpiIo) {
        if (wire.rank == 0)
            std::fprintf(stderr,
                         "%s: rank %lld does not see %s as rank 0 does (no shared file system "
                         "there?), and --mpi-io asks every rank to write into it\n",
                         kProgram, static_cast<long long>(other),
                         vcl::Quote(options.output).c_str());
        return -1;
    }
    if (wire.rank == 0)
        std::fprintf(stderr,
                     "%s: rank %lld does not see %s as rank 0 does (no shared file system "
                     "there?): rank 0 writes every line\n",
                     kProgram, static_cast<long long>(other), vcl::Quote(options.output).c_str());
    return 0;
}
}  // namespace

int RunJob(const Wire& wire, const Start& start, const SessionSettings& settings, int jobs) {
    const Options& options = start.parsed.options;
    const bool speaks = wire.rank == 0;
    Place place = Place::kStandardOutput;
    if (WhereLinesGo(wire, options, place) < 0) return kWriteFailed;
    const bool toFile = place == Place::kEveryRank;
    std::optional<RunOutput> output;
    if (speaks) output.emplace(start, settings, !toFile);

    // The place of the lines: rank 0 makes it (the header in it, or --output's temporary),
    // every rank learns whether it could.
    std::string problem;
    const bool opened = !speaks || output->Open();
    // Absolute: the other ranks may have started in other folders.
    std::string writePath;
    if (speaks && opened) {
        std::error_code ignored;
        writePath = std::filesystem::absolute(output->WritePath(), ignored).string();
    }
    // --output's temporary, from the moment it is there: an abort or a stop on rank 0 removes it.
    if (speaks && opened && output->WritePath() != options.output) RemoveOnAbort(wire, writePath);
    SharedFile file;
    if (place != Place::kStandardOutput && Largest(wire, opened ? 0 : 1) != 0) return kWriteFailed;
    if (toFile) {
        const std::string path = BroadcastText(wire, writePath);
        if (!speaks) RemoveOnAbort(wire, path);
        if (!file.Open(wire, path, problem)) {
            if (!problem.empty())
                std::fprintf(stderr, "%s: rank %d: cannot open %s: %s\n", kProgram, wire.rank,
                             vcl::Quote(path).c_str(), problem.c_str());
            file.Close();
            RemoveOnAbort(wire, {});
            if (speaks)
                output->Failed(
                    {"the job cannot write " + vcl::Quote(options.output), kWriteFailed});
            return kWriteFailed;
        }
    }
    const StepLines lines(options, SeparatorOf(options));
    const std::vector<std::int64_t> everyones = Everyones(wire, jobs);
    const stream::Chunks blocks =
        BlocksOf(options, std::accumulate(everyones.begin(), everyones.end(), std::int64_t{0}));
    std::int64_t jobStatus = 0;
    JobEnd end;
    {
        RankCompute compute(blocks, lines, jobs);
        if (!speaks) {
            jobStatus = FollowDeals(wire, blocks, compute, file, options, toFile);
        } else {
            // After the header, which rank 0 writes.
            const std::string header = toFile ? lines.Header() : std::string();
            if (!opened) end = {output->Status(), 0, {}};
            if (end.status == 0 && !file.WriteAt(0, header, problem))
                end = {kWriteFailed, 0, CannotWrite(options.output, problem)};
            end = Dealer(wire, blocks, compute, file, *output, options, toFile,
                         static_cast<std::int64_t>(header.size()))
                      .Run(end);
            jobStatus = end.status;
            // Every line is in (every rank said its last word): the file is whole.
            if (jobStatus == 0) KeepAtStopSignal();
            if (end.silent >= 0) {
                // No collective can end this job: rank 0 ends its output, then the job.
                QuietIfAnotherEnds(wire);
                std::fprintf(stderr, "%s: rank %d ended without a word (its process died?)\n",
                             kProgram, end.silent);
                int status = kRankFailed;
                if (end.status >= 128 + 1 && end.status < 128 + 65) {
                    std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, end.rank,
                                 end.words.c_str());
                    status = output->Finish(static_cast<int>(end.status - 128));
                } else {
                    status = output->Failed({"the job cannot go on", kRankFailed});
                }
                std::fflush(nullptr);
                MPI_Abort(MPI_COMM_WORLD, status);
                std::_Exit(status);
            }
        }
    }
    file.Close();
    // From here on rank 0's output ends the temporary, whichever way.
    RemoveOnAbort(wire, {});

    const int exitStatus = jobStatus == kReaderGone ? 0 : static_cast<int>(jobStatus);
    if (!speaks) return exitStatus;
    // Another rank that ends the job speaks for it.
    QuietIfAnotherEnds(wire);
    if (jobStatus == 0) return output->Finish(0);
    if (jobStatus >= 128 + 1 && jobStatus < 128 + 65) {
        std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, end.rank, end.words.c_str());
        output->Finish(static_cast<int>(jobStatus - 128));
        return exitStatus;
    }
    // Rank 0's own standard output failing is said by the output itself.
    if (end.rank == 0 && end.words.empty()) {
        output->Finish(0);
        return exitStatus;
    }
    return output->Failed({"rank " + std::to_string(end.rank) + ": " + end.words, exitStatus});
}
}  // namespace cli::mpi
