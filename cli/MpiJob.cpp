#include "cli/MpiJob.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "cli/OutputFile.h"
#include "cli/ParallelRun.h"
#include "cli/StopSignals.h"
#include "stream/Parallel.h"
#include "vcl/core/Quote.h"

namespace cli::mpi {
namespace {
// What a rank tells rank 0 about its part of a round, and rank 0 tells every rank about all.
struct Report {
    std::int64_t steps = 0;   // steps of its block
    std::int64_t bytes = 0;   // bytes of their printed lines
    std::int64_t status = 0;  // 0: it goes on; otherwise the exit status the job ends with
};

// A status no exit has: the reader of rank 0's standard output went away; the job ends with 0.
constexpr std::int64_t kReaderGone = -1;

// Blocks a round of each rank: its threads over what all ranks' threads have in common, so that
// a rank of twice the threads takes twice the blocks and no rank waits for another's pace.
std::vector<std::int64_t> BlocksPerRound(const std::vector<std::int64_t>& jobs) {
    std::int64_t common = 0;
    std::int64_t most = 1;
    for (const std::int64_t j : jobs) {
        common = std::gcd(common, j);
        most = std::max(most, j);
    }
    std::vector<std::int64_t> blocks;
    std::int64_t total = 0;
    for (const std::int64_t j : jobs) total += j / common;
    for (const std::int64_t j : jobs)
        // Thread counts with little in common: shares to a 64th of the largest.
        blocks.push_back(total <= kMostRoundBlocks ? j / common
                                                   : std::max<std::int64_t>(1, j * 64 / most));
    return blocks;
}

// The run's steps as this rank's share of blocks: the same blocks on every rank, from the
// options and every rank's thread count alike. At least kBlocksPerRank rounds, blocks of at
// most kMostBlockChunks chunks, and as many blocks as whole rounds hold, so that the last
// round keeps every rank busy too.
stream::Chunks ShareOf(const Options& options, const Wire& wire,
                       const std::vector<std::int64_t>& blocksPerRound) {
    stream::Chunks share{options.firstStep, options.lastStep, stream::kDefaultChunkSteps};
    for (int i = 0; i < wire.ranks; ++i) {
        const std::int64_t blocks = blocksPerRound[static_cast<std::size_t>(i)];
        if (i < wire.rank) share.takerFirst += blocks;
        if (i == wire.rank) share.takerBlocks = blocks;
    }
    share.roundBlocks =
        std::accumulate(blocksPerRound.begin(), blocksPerRound.end(), std::int64_t{0});
    const std::int64_t chunks = share.TotalChunks();
    const std::int64_t perRound = share.roundBlocks;
    const std::int64_t rounds = std::max(
        kBlocksPerRank, (chunks + perRound * kMostBlockChunks - 1) / (perRound * kMostBlockChunks));
    share.blockChunks =
        std::max<std::int64_t>(1, (chunks + perRound * rounds - 1) / (perRound * rounds));
    return share;
}

struct Block {
    std::int64_t steps = 0;
    std::string lines;  // the printed ones
};

// This rank's blocks, computed and formatted on threads of their own while the main thread
// takes part in the rounds. Up to kReadyBlocks finished blocks wait for it, so that a rank
// the system holds up for a while (a busy host) does not hold the others up at once.
class RankCompute {
public:
    RankCompute(const stream::Chunks& share, const StepLines& lines, int jobs)
        : share_(share), lines_(lines), jobs_(jobs), thread_([this] { Compute(); }) {}
    RankCompute(const RankCompute&) = delete;
    RankCompute& operator=(const RankCompute&) = delete;
    ~RankCompute() {
        {
            std::lock_guard lock(mutex_);
            abandon_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next block; false when none comes, and Failure() says why (status 0: a stop signal).
    bool Next(Block& block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
        if (ready_.empty()) return false;
        block = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return true;
    }
    Failure Failed() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    static constexpr std::size_t kReadyBlocks = 8;  // a few MB at most

    void Compute() {
        stream::ParallelPlan plan;
        plan.first = share_.first;
        plan.last = share_.last;
        plan.threads = jobs_;
        plan.chunkSteps = share_.size;
        plan.blockChunks = share_.blockChunks;
        plan.roundBlocks = share_.roundBlocks;
        plan.takerFirst = share_.takerFirst;
        plan.takerBlocks = share_.takerBlocks;
        plan.stop = &StopRequested();
        Block current;
        std::int64_t round = 0;  // the round whose blocks are being computed
        std::int64_t steps = 0;  // steps computed
        Failure failure;
        try {
            stream::ComputeStepsInOrder(plan, [&](std::span<const StepResult> chunk) {
                for (const StepResult& r : chunk) lines_.Append(r, current.lines);
                current.steps += static_cast<std::int64_t>(chunk.size());
                steps += static_cast<std::int64_t>(chunk.size());
                // This rank's part of a round is handed over whole.
                if (chunk.back().step != share_.BlockLast(share_.RoundEnd(round) - 1)) return true;
                ++round;
                return Hand(std::exchange(current, Block{}));
            });
        } catch (...) {
            failure = CurrentFailure(jobs_, steps);
        }
        std::lock_guard lock(mutex_);
        failure_ = failure;
        ended_ = true;
        changed_.notify_all();
    }

    bool Hand(Block&& block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_.size() < kReadyBlocks || abandon_; });
        if (abandon_) return false;
        ready_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }

    const stream::Chunks share_;
    const StepLines& lines_;
    const int jobs_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> ready_;
    bool ended_ = false;
    bool abandon_ = false;
    Failure failure_;
    std::thread thread_;  // last: started once the rest is ready
};

// Every rank's report to rank 0, and all of them back to every rank.
std::vector<Report> Exchange(const Wire& wire, const Report& mine) {
    std::vector<Report> all(static_cast<std::size_t>(wire.ranks));
    if (wire.rank == 0) {
        all[0] = mine;
        std::vector<unsigned char> bytes;
        for (int from = 1; from < wire.ranks; ++from) {
            ReceiveExactly(wire, from, kReportTag, sizeof(Report), bytes);
            std::memcpy(&all[static_cast<std::size_t>(from)], bytes.data(), sizeof(Report));
        }
    } else {
        SendBytes(wire, 0, kReportTag, &mine, sizeof(Report));
    }
    MPI_Request request;
    MPI_Ibcast(all.data(), static_cast<int>(all.size() * sizeof(Report)), MPI_BYTE, 0,
               MPI_COMM_WORLD, &request);
    Await(wire, request, 0);
    return all;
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
        const int code = MPI_File_open(MPI_COMM_WORLD, path.c_str(),
                                       MPI_MODE_WRONLY | MPI_MODE_CREATE, MPI_INFO_NULL, &file_);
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
        if (file_ != MPI_FILE_NULL) MPI_File_close(&file_);
    }

private:
    MPI_File file_ = MPI_FILE_NULL;
};
}  // namespace

int RunJob(const Wire& wire, const Start& start, const SessionSettings& settings, int jobs) {
    const Options& options = start.parsed.options;
    const bool toFile = !options.output.empty();
    const bool speaks = wire.rank == 0;
    std::optional<RunOutput> output;
    if (speaks) output.emplace(start, settings, !toFile);

    // The place of the lines: rank 0 makes it (the header in it, or --output's temporary),
    // every rank learns whether it could.
    std::string problem;
    const bool opened = !speaks || output->Open();
    SharedFile file;
    std::string path;
    if (toFile) {
        path = BroadcastText(wire, speaks && opened ? output->WritePath() : std::string());
        if (path.empty()) return kWriteFailed;
        if (!file.Open(wire, path, problem)) {
            if (!problem.empty())
                std::fprintf(stderr, "%s: rank %d: cannot open %s: %s\n", kProgram, wire.rank,
                             vcl::Quote(path).c_str(), problem.c_str());
            file.Close();
            if (speaks)
                output->Failed(
                    {"the job cannot write " + vcl::Quote(options.output), kWriteFailed});
            return kWriteFailed;
        }
    }
    const StepLines lines(options, SeparatorOf(options));
    const stream::Chunks share = ShareOf(options, wire, BlocksPerRound(Everyones(wire, jobs)));
    const std::int64_t rounds = share.Rounds();
    RankCompute compute(share, lines, jobs);

    std::int64_t status = opened ? 0 : speaks ? output->Status() : 0;  // this rank's end
    std::string why;  // what this rank says when it ends the job
    // Of the next round's lines in --output: after the header, which rank 0 writes.
    const std::string header = toFile ? lines.Header() : std::string();
    std::int64_t offset = static_cast<std::int64_t>(header.size());
    if (speaks && !file.WriteAt(0, header, problem)) {
        status = kWriteFailed;
        why = "cannot write " + vcl::Quote(options.output) + ": " + problem;
    }
    std::int64_t jobStatus = 0;
    int endedBy = -1;  // the rank whose report ended the job
    // One round more than there are: the last writes' errors come in its reports.
    for (std::int64_t round = 0; round <= rounds; ++round) {
        Block block;
        Report mine;
        if (status == 0 && round < rounds && share.RoundFirst(round) < share.RoundEnd(round)) {
            if (compute.Next(block)) {
                mine.steps = block.steps;
                mine.bytes = static_cast<std::int64_t>(block.lines.size());
            } else if (const Failure failure = compute.Failed(); failure.status != 0) {
                status = failure.status;
                why = failure.what;
            } else if (!StopRequested().load()) {
                status = kRankFailed;
                why = "its computing ended before its last block";
            }
        }
        if (status == 0 && StopRequested().load()) {
            status = 128 + StopSignal();
            why = std::string("stopped by ") + StopSignalName(StopSignal());
        }
        mine.status = status;
        const std::vector<Report> all = Exchange(wire, mine);
        const auto ending =
            std::find_if(all.begin(), all.end(), [](const Report& r) { return r.status != 0; });
        if (ending != all.end()) {
            jobStatus = ending->status;
            endedBy = static_cast<int>(ending - all.begin());
            break;
        }
        if (round == rounds) break;

        std::int64_t before = 0;  // bytes of the lower ranks' lines this round
        std::int64_t total = 0;
        std::int64_t steps = 0;
        for (int i = 0; i < wire.ranks; ++i) {
            if (i < wire.rank) before += all[static_cast<std::size_t>(i)].bytes;
            total += all[static_cast<std::size_t>(i)].bytes;
            steps += all[static_cast<std::size_t>(i)].steps;
        }
        if (toFile) {
            if (!file.WriteAt(offset + before, block.lines, problem)) {
                status = kWriteFailed;
                why = "cannot write " + vcl::Quote(options.output) + ": " + problem;
            }
            offset += total;
            if (speaks) output->Add(steps, {});
            continue;
        }
        if (!speaks) {
            if (mine.bytes > 0)
                SendBytes(wire, 0, kLinesTag, block.lines.data(), block.lines.size());
            continue;
        }
        std::vector<unsigned char> received;
        for (int from = 0; from < wire.ranks; ++from) {
            const Report& r = all[static_cast<std::size_t>(from)];
            std::string_view text = block.lines;
            if (from != 0 && r.bytes > 0) {
                ReceiveExactly(wire, from, kLinesTag, static_cast<std::size_t>(r.bytes), received);
                text = std::string_view(reinterpret_cast<const char*>(received.data()),
                                        received.size());
            } else if (from != 0) {
                text = {};
            }
            // After a failed write the rest is still taken (the ranks sent it), not written.
            if (status == 0 && !output->Add(r.steps, text))
                status = output->ReaderGone() ? kReaderGone : kWriteFailed;
        }
    }
    file.Close();

    // Rank 0 says how the job ended: the ending rank's words come to it first.
    std::string words = why;
    if (endedBy > 0 && jobStatus != kReaderGone) {
        if (wire.rank == endedBy) SendText(wire, 0, why);
        if (speaks) words = ReceiveText(wire, endedBy);
    }
    const int exitStatus = jobStatus == kReaderGone ? 0 : static_cast<int>(jobStatus);
    if (!speaks) return exitStatus;
    if (jobStatus == 0) return output->Finish(0);
    if (jobStatus >= 128 + 1 && jobStatus < 128 + 65) {
        std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, endedBy, words.c_str());
        output->Finish(static_cast<int>(jobStatus - 128));
        return exitStatus;
    }
    // Rank 0's own standard output failing is said by the output itself.
    if (endedBy == 0 && why.empty()) {
        output->Finish(0);
        return exitStatus;
    }
    return output->Failed({"rank " + std::to_string(endedBy) + ": " + words, exitStatus});
}
}  // namespace cli::mpi
