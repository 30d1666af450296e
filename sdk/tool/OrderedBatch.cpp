#include "sdk/tool/OrderedBatch.h"

#include "platform/com/Activation.h"
#include "sdk/tool/ServiceSession.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace tescaro::tool {

namespace {

// How far, in files a thread, the threads may run ahead of the delivery.
// What waits there is finished results, a few kilobytes each; the memory of
// pages being recognised is bounded by the thread count, not by this. With 4
// a thread, one page taking ten times the usual soon left the other threads
// waiting for it; 64 covers such a page and still bounds what a stalled file
// holds back (about a thousand results at 16 threads).
constexpr std::size_t kFilesAheadPerThread = 64;

FileOutcome RecognizeOne(const ServiceSession& session, const std::string& file) {
    try {
        return {false, session.RecognizeFile(file)};
    } catch (const std::exception& error) {
        return {true, error.what()};
    } catch (...) {
        return {true, "unknown error"};
    }
}

class Batch {
public:
    Batch(const ServiceSession& session, const std::vector<std::string>& files, std::size_t threads)
        : session_(session), files_(files), outcomes_(files.size()), window_(threads * kFilesAheadPerThread) {}

    // One thread's loop: take the next file while the window allows, recognise it, store the outcome.
    void Work() {
        // Each thread is an apartment of its own. The session's objects are
        // free-threaded (see ServiceSession.h), so no marshalling is needed.
        const bool entered = SUCCEEDED(CoInitialize());
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stopped_ || taken_ >= files_.size() || taken_ < delivered_ + window_; });
                if (stopped_ || taken_ >= files_.size()) break;
                index = taken_++;
            }
            // Threads waiting for room now wait for nothing: let them end.
            if (index + 1 == files_.size()) room_.notify_all();
            FileOutcome outcome = entered ? RecognizeOne(session_, files_[index])
                                          : FileOutcome{true, "the thread's COM apartment cannot be entered"};
            {
                std::lock_guard lock(mutex_);
                outcomes_[index] = std::move(outcome);
            }
            // Only the delivering thread waits for an outcome.
            stored_.notify_one();
        }
        if (entered) CoUninitialize();
    }

    // Waits for the outcome of `index` and hands it over, letting the threads move on.
    FileOutcome Take(std::size_t index) {
        std::unique_lock lock(mutex_);
        stored_.wait(lock, [&] { return outcomes_[index].has_value(); });
        FileOutcome outcome = std::move(*outcomes_[index]);
        outcomes_[index].reset();
        delivered_ = index + 1;
        lock.unlock();
        room_.notify_one();  // the window moved by one file: room for one more
        return outcome;
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
    }

private:
    const ServiceSession& session_;
    const std::vector<std::string>& files_;
    std::mutex mutex_;
    std::condition_variable stored_;  // an outcome was stored
    std::condition_variable room_;  // the window moved or the batch stopped
    std::vector<std::optional<FileOutcome>> outcomes_;  // guarded by mutex_; filled by the threads, emptied by Take
    std::size_t taken_ = 0;  // guarded by mutex_: files handed to a thread
    std::size_t delivered_ = 0;  // guarded by mutex_: outcomes taken
    bool stopped_ = false;  // guarded by mutex_
    const std::size_t window_;
};

}  // namespace

void RecognizeInOrder(const ServiceSession& session, const std::vector<std::string>& files, int jobs,
                      const std::function<void(std::size_t, FileOutcome&&)>& deliver) {
    if (files.empty()) return;
    const std::size_t threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, files.size());
    Batch batch(session, files, threads);
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([&batch] { batch.Work(); });
        for (std::size_t index = 0; index < files.size(); ++index) deliver(index, batch.Take(index));
    } catch (...) {
        batch.Stop();
        throw;  // the jthreads are joined on the way out
    }
}

}  // namespace tescaro::tool
