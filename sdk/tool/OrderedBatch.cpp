#include "sdk/tool/OrderedBatch.h"

#include "platform/com/Activation.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <new>
#include <optional>
#include <thread>

namespace tescaro::tool {

namespace {

// How far, in items a thread, the threads may run ahead of the delivery.
// What waits there is finished results, a few kilobytes each; the memory of
// pages being recognised is bounded by the thread count, not by this. With 4
// a thread, one page taking ten times the usual soon left the other threads
// waiting for it; 64 covers such a page and still bounds what a stalled file
// holds back (about a thousand results at 16 threads).
constexpr std::size_t kItemsAheadPerThread = 64;

using Records = std::vector<Record>;

class Batch {
public:
    Batch(std::size_t count, std::size_t threads, const std::function<Records(std::size_t)>& work)
        : work_(work), outcomes_(count), window_(threads * kItemsAheadPerThread) {}

    // One thread's loop: take the next item while the window allows, work on it, store the outcome.
    void Work() {
        // Each thread is an apartment of its own. The session's objects are
        // free-threaded (see ServiceSession.h), so no marshalling is needed.
        const bool entered = SUCCEEDED(CoInitialize());
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock,
                           [&] { return stopped_ || taken_ >= outcomes_.size() || taken_ < delivered_ + window_; });
                if (stopped_ || taken_ >= outcomes_.size()) break;
                index = taken_++;
            }
            // Threads waiting for room now wait for nothing: let them end.
            if (index + 1 == outcomes_.size()) room_.notify_all();
            Records outcome;
            try {
                outcome = entered ? work_(index) : Records{};
            } catch (const std::bad_alloc&) {
                outcome.clear();
            }
            if (outcome.empty()) {
                Record& failed = outcome.emplace_back();
                failed.failed = true;
                failed.errorCode = entered ? "OutOfMemory" : "ServiceError";
                failed.error = entered ? "out of memory" : "the thread's COM apartment cannot be entered";
            }
            {
                std::lock_guard lock(mutex_);
                outcomes_[index] = std::move(outcome);
            }
            // Only the delivering thread waits for an outcome.
            stored_.notify_one();
        }
        if (entered) CoUninitialize();
    }

    // Waits for the outcome of `index` and hands it over, letting the threads
    // move on; nothing once the batch is stopped.
    std::optional<Records> Take(std::size_t index) {
        std::unique_lock lock(mutex_);
        stored_.wait(lock, [&] { return stopped_ || outcomes_[index].has_value(); });
        if (stopped_) return std::nullopt;
        Records outcome = std::move(*outcomes_[index]);
        outcomes_[index].reset();
        delivered_ = index + 1;
        lock.unlock();
        room_.notify_one();  // the window moved by one item: room for one more
        return outcome;
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        stored_.notify_all();
    }

private:
    const std::function<Records(std::size_t)>& work_;
    std::mutex mutex_;
    std::condition_variable stored_;  // an outcome was stored, or the batch stopped
    std::condition_variable room_;  // the window moved or the batch stopped
    std::vector<std::optional<Records>> outcomes_;  // guarded by mutex_; filled by the threads, emptied by Take
    std::size_t taken_ = 0;  // guarded by mutex_: items handed to a thread
    std::size_t delivered_ = 0;  // guarded by mutex_: outcomes taken
    bool stopped_ = false;  // guarded by mutex_
    const std::size_t window_;
};

}  // namespace

void StopSignal::Request() {
    requested_ = true;
    std::lock_guard lock(mutex_);
    if (wake_ != nullptr) (*wake_)();
}

void StopSignal::Attach(std::function<void()>* wake) {
    std::lock_guard lock(mutex_);
    wake_ = wake;
}

bool RunInOrder(std::size_t count, int jobs, const std::function<Records(std::size_t)>& work,
                const std::function<void(std::size_t, Records&&)>& deliver, StopSignal* stop) {
    if (count == 0) return true;
    const std::size_t threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, count);
    Batch batch(count, threads, work);
    std::function<void()> wake = [&batch] { batch.Stop(); };
    // Detached before the batch goes: a request from now on finds nothing to wake.
    struct Attachment {
        StopSignal* stop;
        ~Attachment() {
            if (stop != nullptr) stop->Attach(nullptr);
        }
    } attachment{stop};
    if (stop != nullptr) {
        stop->Attach(&wake);
        if (stop->Requested()) return false;
    }
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([&batch] { batch.Work(); });
        for (std::size_t index = 0; index < count; ++index) {
            auto outcome = batch.Take(index);
            if (!outcome) {
                batch.Stop();
                return false;  // the jthreads are joined on the way out
            }
            deliver(index, std::move(*outcome));
            if (stop != nullptr && stop->Requested()) {
                batch.Stop();
                return index + 1 == count;
            }
        }
    } catch (...) {
        batch.Stop();
        throw;
    }
    return true;
}

}  // namespace tescaro::tool
