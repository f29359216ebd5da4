/*
 * Spreads a range of compute steps over the ranks and brings the results to rank 0 in step order.
 * Rank 0 walks the blocks in GatherInOrder, computing its own and receiving the others as packed
 * bytes, while the other ranks run ComputeAndSend over theirs. No block number travels: both sides
 * work out owner, bounds and size from Shares, so the ranks must hold equal Shares. Pack and
 * Unpack are two halves of one layout and must change together.
 */
#include "cli/MpiShare.h"

#include <mpi.h>

#include <cstring>
#include <deque>
#include <span>
#include <stdexcept>
#include <vector>

#include "stream/Parallel.h"
#include "vcl/core/Float80.h"

namespace cli::mpi {
namespace {
constexpr int kBlockTag = 1;

// A step on the wire: step and rows as 64-bit integers, then the ten bytes of X2[0][0] and of
// det as stored, whatever they encode. Every rank runs on the same kind of machine (the x87
// format is x86's), so the integers go in the machine's byte order.
constexpr std::size_t kValueBytes = vcl::float80::kBytes;
constexpr std::size_t kWireBytes = 8 + 8 + 2 * kValueBytes;

// Appends one record to `out`: step at offset 0, rows at 8, X2[0][0] at 16 and det at 26, 36 bytes
// in all. Copying field by field keeps the struct's padding off the wire.
void Pack(const StepResult& r, std::vector<unsigned char>& out) {
    unsigned char bytes[kWireBytes];
    std::memcpy(bytes, &r.step, 8);
    std::memcpy(bytes + 8, &r.rows, 8);
    const vcl::float80::Image x2 = vcl::float80::ImageOf(r.x2_00);
    const vcl::float80::Image det = vcl::float80::ImageOf(r.det);
    std::memcpy(bytes + 16, x2.data(), kValueBytes);
    std::memcpy(bytes + 16 + kValueBytes, det.data(), kValueBytes);
    out.insert(out.end(), bytes, bytes + kWireBytes);
}

StepResult Unpack(const unsigned char* bytes) {
    StepResult r{};
    std::memcpy(&r.step, bytes, 8);
    std::memcpy(&r.rows, bytes + 8, 8);
    vcl::float80::Image image{};
    std::memcpy(image.data(), bytes + 16, kValueBytes);
    r.x2_00 = vcl::float80::FromImage(image);
    std::memcpy(image.data(), bytes + 16 + kValueBytes, kValueBytes);
    r.det = vcl::float80::FromImage(image);
    return r;
}

// A null `stop` means the run has no stop flag. Relaxed order is enough because the flag publishes
// no other data.
bool Requested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Both ends of the plan are inclusive, as in Shares: with first 1 and 1024 steps a block, block 2
// runs from 2049 to 3072, or to the range's last step if that is sooner.
stream::ParallelPlan PlanOf(const Shares& shares, std::int64_t block, int jobs,
                            const std::atomic<bool>* stop) {
    stream::ParallelPlan plan;
    plan.first = shares.First(block);
    plan.last = shares.Last(block);
    plan.threads = jobs;
    plan.stop = stop;
    return plan;
}
}  // namespace

// A `jobs` below 1 counts as one thread. Four threads give 4096 steps, which is 147456 bytes on
// the wire.
std::int64_t BlockStepsFor(int jobs) { return std::int64_t{1024} * (jobs < 1 ? 1 : jobs); }

Totals GatherInOrder(const Shares& shares, int jobs, const StepSink& sink,
                     const std::atomic<bool>* stop) {
    Totals totals;
    std::vector<unsigned char> received;
    for (std::int64_t block = 0; block < shares.Blocks(); ++block) {
        if (Requested(stop)) {
            totals.stopped = true;
            return totals;
        }
        const int owner = shares.Owner(block);
        if (owner == 0) {
            const stream::ParallelOutcome outcome = stream::ComputeStepsInOrder(
                PlanOf(shares, block, jobs, stop), [&](std::span<const StepResult> chunk) {
                    for (const StepResult& r : chunk) {
                        // Counted before the sink is asked, so a step the sink refuses is still in
                        // the total.
                        ++totals.steps;
                        if (!sink(r)) return false;
                    }
                    return true;
                });
            if (outcome.stopped) {
                totals.stopped = true;
                return totals;
            }
            continue;
        }
        const auto steps = static_cast<std::size_t>(shares.Last(block) - shares.First(block) + 1);
        received.resize(steps * kWireBytes);
        MPI_Status status;
        // Naming the owner, not any source, is what keeps the output in step order. MPI keeps
        // messages of one sender and tag in order, so the owner's next block is the one received.
        MPI_Recv(received.data(), static_cast<int>(received.size()), MPI_BYTE, owner, kBlockTag,
                 MPI_COMM_WORLD, &status);
        int count = 0;
        MPI_Get_count(&status, MPI_BYTE, &count);
        if (static_cast<std::size_t>(count) != received.size())
            throw std::runtime_error("rank " + std::to_string(owner) + " sent a block of " +
                                     std::to_string(count) + " bytes where " +
                                     std::to_string(received.size()) + " were due");
        for (std::size_t i = 0; i < steps; ++i) {
            const StepResult r = Unpack(received.data() + i * kWireBytes);
            // Entry i of a block must be step First(block) + i: with first 1 and 1024 steps a
            // block, entry 5 of block 2 must be step 2054. This catches ranks that disagree on the
            // blocks even when the sizes match.
            if (r.step != shares.First(block) + static_cast<std::int64_t>(i))
                throw std::runtime_error("rank " + std::to_string(owner) + " sent step " +
                                         std::to_string(r.step) + " out of its place");
            ++totals.steps;
            // The flag is read after each step here, so a stop need not wait for the end of the
            // block. Seen after the very last step, it still reports the run as stopped.
            if (!sink(r) || Requested(stop)) {
                totals.stopped = true;
                return totals;
            }
        }
    }
    return totals;
}

bool ComputeAndSend(const Shares& shares, int rank, int jobs, const std::atomic<bool>* stop) {
    // Blocks sent and not yet taken by rank 0, oldest first, with their buffers.
    struct Sent {
        std::vector<unsigned char> bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };
    // A deque, because push_back and pop_front leave the other elements where they are: MPI still
    // uses the buffers of sends under way, and their requests are tested in place.
    std::deque<Sent> sent;
    const auto progress = [&sent] {
        // Lets the library move data of sends under way while this rank computes.
        for (Sent& s : sent) {
            int done = 0;
            // A finished request becomes MPI_REQUEST_NULL, for which later tests and waits return
            // at once, so finished sends may stay in the queue.
            MPI_Test(&s.request, &done, MPI_STATUS_IGNORE);
        }
    };
    // With 3 ranks and 7 blocks, rank 1 takes blocks 1 and 4. A rank with no block sends nothing
    // and returns true.
    for (std::int64_t block = rank; block < shares.Blocks(); block += shares.ranks) {
        std::vector<unsigned char> bytes;
        bytes.reserve(static_cast<std::size_t>(shares.Last(block) - shares.First(block) + 1) *
                      kWireBytes);
        const stream::ParallelOutcome outcome = stream::ComputeStepsInOrder(
            PlanOf(shares, block, jobs, stop), [&](std::span<const StepResult> chunk) {
                for (const StepResult& r : chunk) Pack(r, bytes);
                progress();
                return true;
            });
        if (outcome.stopped) return false;
        // At most two blocks rank 0 has not taken: wait for the older one before a third.
        while (sent.size() >= 2) {
            MPI_Wait(&sent.front().request, MPI_STATUS_IGNORE);
            sent.pop_front();
        }
        // The block is queued before its send starts, so that the buffer and the request are
        // already in their lasting place when MPI is given their addresses.
        sent.push_back(Sent{std::move(bytes), MPI_REQUEST_NULL});
        Sent& s = sent.back();
        MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, 0, kBlockTag,
                  MPI_COMM_WORLD, &s.request);
    }
    for (Sent& s : sent) MPI_Wait(&s.request, MPI_STATUS_IGNORE);
    return true;
}
}  // namespace cli::mpi
