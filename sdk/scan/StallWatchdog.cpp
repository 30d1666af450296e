#include "sdk/scan/StallWatchdog.h"

namespace tescaro::scan {

StallWatchdog::StallWatchdog(std::chrono::milliseconds timeout, std::function<void()> onStall)
    : timeout_(timeout),
      onStall_(std::move(onStall)),
      lastKick_(std::chrono::steady_clock::now()),
      thread_([this] { Watch(); }) {}

StallWatchdog::~StallWatchdog() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StallWatchdog::Kick() {
    std::lock_guard lock(mutex_);
    lastKick_ = std::chrono::steady_clock::now();
}

bool StallWatchdog::Fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

void StallWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto deadline = lastKick_ + timeout_;
        if (std::chrono::steady_clock::now() >= deadline) {
            fired_ = true;
            // The action runs under the lock, so the destructor cannot finish
            // (and the watched handle cannot close) while it is running.
            onStall_();
            return;
        }
        wake_.wait_until(lock, deadline);
    }
}

}  // namespace tescaro::scan
