#include "stream/Parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "vcl/core/Precision.h"

namespace stream {
namespace {

// Longer chunks are cut to this: ComputeStepRange takes fewer than 2^31 - N steps, and a
// chunk's buffer is reserved whole.
constexpr std::int64_t kLongestChunk = std::int64_t{1} << 16;

// How often the writer looks at the caller's stop flag while it waits for a chunk (a worker
// that sees it wakes the writer at once; this covers a writer whose workers all wait).
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// Where the k-th chunk of a range lies: in the range, or in the blocks taken so far, taking the
// next ones as far as chunk k needs.
class ChunkPlaces {
public:
    ChunkPlaces(const Chunks& chunks, const std::function<std::int64_t()>& takeBlock)
        : chunks_(chunks), takeBlock_(takeBlock) {}

    // Chunk k's steps into first..last (empty where a taken block, the range's last, is
    // short); false when the range has no chunk k.
    bool Of(std::int64_t k, std::int64_t& first, std::int64_t& last) {
        if (!takeBlock_) {
            if (k >= chunks_.TotalChunks()) return false;
            first = chunks_.First(k);
            last = chunks_.Last(k);
            return true;
        }
        const auto block = static_cast<std::size_t>(k / chunks_.blockChunks);
        std::unique_lock lock(mutex_);
        // One worker takes the next block (it may wait for it) while the others go on with the
        // chunks of the blocks already taken.
        while (taken_.size() <= block && !ended_) {
            if (taking_) {
                tookOne_.wait(lock);
                continue;
            }
            taking_ = true;
            lock.unlock();
            const std::int64_t b = takeBlock_();
            lock.lock();
            taking_ = false;
            if (b < 0 || b >= chunks_.Blocks()) ended_ = true;
            else taken_.push_back(b);
            tookOne_.notify_all();
        }
        if (taken_.size() <= block) return false;
        const std::int64_t chunk = taken_[block] * chunks_.blockChunks + k % chunks_.blockChunks;
        first = chunks_.first + chunk * chunks_.size;
        last = chunk < chunks_.TotalChunks() ? std::min(chunks_.last, first + chunks_.size - 1)
                                             : first - 1;
        return true;
    }

private:
    const Chunks chunks_;
    const std::function<std::int64_t()>& takeBlock_;
    std::mutex mutex_;
    std::condition_variable tookOne_;
    std::vector<std::int64_t> taken_;  // the blocks' numbers, in the order taken
    bool taking_ = false;              // a worker is taking the next block
    bool ended_ = false;
};

// Steps first..last into `results` (emptied first, with room reserved for a whole chunk).
// Returns false when stopRequested() cut it short.
template <class Stop>
bool ComputeChunk(std::int64_t first, std::int64_t last, std::vector<StepResult>& results,
                  const Stop& stopRequested) {
    results.clear();
    if (last < first) return true;
    bool stopped = false;
    ComputeStepRange(first, last, [&](const StepResult& r) {
        results.push_back(r);
        stopped = stopRequested();
        return !stopped;
    });
    return !stopped;
}

// --jobs 1: chunk after chunk on the calling thread, each written as soon as it is complete.
ParallelOutcome OnCallingThread(const Chunks& chunks, ChunkPlaces& places, const StopFlag* stop,
                                const ChunkWriter& write) {
    vcl::RestoreExtendedPrecision();
    const dmatrix::kernels::KeptRowsScope keptRows;  // for every chunk, allocated once
    std::vector<StepResult> results;
    results.reserve(static_cast<std::size_t>(chunks.size));
    ParallelOutcome outcome;
    std::int64_t first = 0;
    std::int64_t last = 0;
    for (std::int64_t k = 0; places.Of(k, first, last); ++k) {
        if (StopRequested(stop) ||
            !ComputeChunk(first, last, results, [stop] { return StopRequested(stop); })) {
            outcome.stopped = true;
            break;
        }
        if (results.empty()) continue;
        outcome.written += static_cast<std::int64_t>(results.size());
        if (!write(std::span<const StepResult>(results))) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

// The shared state of a range on worker threads: the chunk counter, the ring of chunk
// buffers, what has been written, and the end (stop or failure).
class OrderedRun {
public:
    OrderedRun(const Chunks& chunks, ChunkPlaces& places, std::int64_t count, int inFlight,
               const StopFlag* stop)
        : places_(places), count_(count), slots_(static_cast<std::size_t>(inFlight)), stop_(stop) {
        for (Slot& slot : slots_) slot.results.reserve(static_cast<std::size_t>(chunks.size));
    }

    // A worker: takes the next chunk until none is left or the range ends.
    void Work() {
        vcl::RestoreExtendedPrecision();
        const dmatrix::kernels::KeptRowsScope keptRows;  // for every chunk, allocated once
        std::int64_t k = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
        try {
            while ((k = next_.fetch_add(1, std::memory_order_relaxed)) < Count()) {
                if (!places_.Of(k, first, last)) {
                    End(k);
                    return;
                }
                Slot& slot = SlotOf(k);
                {
                    std::unique_lock lock(mutex_);
                    slotFreed_.wait(lock, [&] { return abandon_ || k < written_ + InFlight(); });
                    if (abandon_) return;
                }
                // The slot is this worker's: the writer is done with chunk k - InFlight().
                if (!ComputeChunk(first, last, slot.results, [this] { return Ending(); })) {
                    Abandon();
                    return;
                }
                {
                    std::lock_guard lock(mutex_);
                    slot.ready = true;
                }
                chunkReady_.notify_all();
            }
        } catch (...) {
            Fail(k, std::current_exception());
        }
    }

    // The writer: chunk after chunk in order, each as soon as it is complete.
    ParallelOutcome Write(const ChunkWriter& write) {
        ParallelOutcome outcome;
        for (std::int64_t k = 0;; ++k) {
            Slot& slot = SlotOf(k);
            {
                std::unique_lock lock(mutex_);
                while (!slot.ready && !abandon_ && !StopRequested(stop_) && k < Count())
                    chunkReady_.wait_for(lock, kStopPoll);
                if (!slot.ready && k >= Count()) return outcome;
                if (abandon_ || StopRequested(stop_)) {
                    outcome.stopped = true;
                    return outcome;
                }
            }
            outcome.written += static_cast<std::int64_t>(slot.results.size());
            if (!slot.results.empty() && !write(std::span<const StepResult>(slot.results))) {
                outcome.stopped = true;
                return outcome;
            }
            {
                std::lock_guard lock(mutex_);
                slot.ready = false;
                ++written_;
            }
            slotFreed_.notify_all();
        }
        return outcome;
    }

    // Ends the range: workers take no new chunk and leave the one they compute within a step.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            abandon_ = true;
        }
        abandoned_.store(true, std::memory_order_relaxed);
        slotFreed_.notify_all();
        chunkReady_.notify_all();
    }

    // The failure of the earliest chunk that failed, if any, once every worker is joined.
    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    struct Slot {
        std::vector<StepResult> results;
        bool ready = false;  // complete and not yet written (under mutex_)
    };

    std::int64_t InFlight() const { return static_cast<std::int64_t>(slots_.size()); }
    std::int64_t Count() const { return count_.load(std::memory_order_relaxed); }
    // The range has no chunk k (no block was left to take for it): none from k on is computed.
    void End(std::int64_t k) {
        {
            std::lock_guard lock(mutex_);
            if (k < Count()) count_.store(k, std::memory_order_relaxed);
        }
        chunkReady_.notify_all();
    }
    Slot& SlotOf(std::int64_t k) { return slots_[static_cast<std::size_t>(k % InFlight())]; }
    bool Ending() const {
        return abandoned_.load(std::memory_order_relaxed) || StopRequested(stop_);
    }

    void Fail(std::int64_t k, std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_ || k < failedChunk_) {
                failure_ = std::move(failure);
                failedChunk_ = k;
            }
        }
        Abandon();
    }

    ChunkPlaces& places_;
    std::atomic<std::int64_t> count_;     // chunks of the range (fewer once the taking ends)
    std::atomic<std::int64_t> next_{0};   // the next chunk to take
    std::atomic<bool> abandoned_{false};  // abandon_, read without the lock between steps
    std::vector<Slot> slots_;             // chunk k in slot k mod size
    const StopFlag* const stop_;

    std::mutex mutex_;
    std::condition_variable slotFreed_;   // workers wait for their slot
    std::condition_variable chunkReady_;  // the writer waits for the next chunk
    std::int64_t written_ = 0;            // chunks written
    bool abandon_ = false;
    std::exception_ptr failure_;
    std::int64_t failedChunk_ = std::numeric_limits<std::int64_t>::max();
};

// The worker threads of a run, ended and joined however the scope is left.
class Workers {
public:
    Workers(OrderedRun& run, const std::function<void()>& ending) : run_(run), ending_(ending) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        run_.Abandon();
        if (ending_) ending_();
        for (std::thread& t : threads_) t.join();
    }
    void Start(int count) {
        threads_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { run_.Work(); });
    }

private:
    OrderedRun& run_;
    const std::function<void()>& ending_;
    std::vector<std::thread> threads_;
};
}  // namespace

ParallelOutcome ComputeStepsInOrder(const ParallelPlan& plan, const ChunkWriter& write) {
    const Chunks chunks{plan.first, plan.last,
                        std::clamp<std::int64_t>(plan.chunkSteps, 1, kLongestChunk),
                        std::max<std::int64_t>(plan.blockChunks, 1)};
    ChunkPlaces places(chunks, plan.takeBlock);
    // Taken blocks: as many chunks as the blocks taken hold, known only when the taking ends.
    const std::int64_t count =
        plan.takeBlock ? std::numeric_limits<std::int64_t>::max() : chunks.TotalChunks();
    if (count == 0) return {};
    const int threads = static_cast<int>(std::clamp<std::int64_t>(plan.threads, 1, count));
    if (threads == 1) return OnCallingThread(chunks, places, plan.stop, write);

    OrderedRun run(
        chunks, places, count,
        plan.chunksInFlight > 0 ? plan.chunksInFlight : kChunksInFlightPerThread * threads,
        plan.stop);
    ParallelOutcome outcome;
    {
        Workers workers(run, plan.ending);
        workers.Start(threads);
        outcome = run.Write(write);
    }
    run.RethrowFailure();
    return outcome;
}
}  // namespace stream
