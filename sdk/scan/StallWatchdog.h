#pragma once
// Calls an action once when a long operation stops making progress.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tescaro::scan {

// Starts a thread that runs `onStall` if Kick is not called for `timeout`.
// The action runs on that thread, at most once; it must be safe to call while
// the watched thread is inside the operation (sane_cancel is, by SANE's rules).
class StallWatchdog {
public:
    StallWatchdog(std::chrono::milliseconds timeout, std::function<void()> onStall);
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;
    ~StallWatchdog() noexcept;  // stops the thread; the action never runs afterwards

    void Kick();
    bool Fired() const;

private:
    void Watch();

    const std::chrono::milliseconds timeout_;
    const std::function<void()> onStall_;
    mutable std::mutex mutex_;             // guards the three fields below
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point lastKick_;
    bool stopping_ = false;
    bool fired_ = false;
    std::thread thread_;                   // last: starts after the fields exist
};

}  // namespace tescaro::scan
