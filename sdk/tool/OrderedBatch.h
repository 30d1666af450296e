#pragma once
// Working through a list on several threads, handing the outcomes back in the
// order of the list, and stopping it cleanly from another thread.

#include "sdk/tool/Records.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tescaro::tool {

// A stop request to a running batch from another thread (the signal watcher).
class StopSignal {
public:
    // Asks the running batch, or the next one, to stop. Thread-safe.
    void Request();
    bool Requested() const noexcept { return requested_.load(); }

    // For RunInOrder: the batch's wake-up while it runs (null when it ends).
    void Attach(std::function<void()>* wake);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::function<void()>* wake_ = nullptr;  // guarded by mutex_
};

// Runs `work(index)` for every index below `count` on `jobs` threads (at
// least one, at most one an item), each thread in its own apartment, and
// calls `deliver(index, records)` on the calling thread for index 0, 1, 2...
// in that order, each as soon as it and every one before it are done. The
// threads run at most 64 items a thread ahead of the delivery, so a slow item
// holds back only a bounded number of outcomes in memory. `work` must not
// throw but std::bad_alloc.
//
// Once `stop` is requested no further item is started or delivered: the
// threads finish the item they are on, and the call returns false. An
// exception thrown by `deliver` stops the batch the same way and is rethrown.
// Returns true when every item was delivered.
bool RunInOrder(std::size_t count, int jobs, const std::function<std::vector<Record>(std::size_t)>& work,
                const std::function<void(std::size_t, std::vector<Record>&&)>& deliver, StopSignal* stop = nullptr);

}  // namespace tescaro::tool
