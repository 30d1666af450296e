#pragma once
// Standard output in whole records, and the signals that stop the tool.

#include "sdk/tool/OrderedBatch.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace tescaro::tool {

// Collects whole records and writes them to a file descriptor with write(2),
// never a part of one: a record is handed over at once and the buffer goes
// out only at record boundaries (after each record when `eachRecord`, else
// in blocks of about 64 KB). Thread-safe against Hold (see SignalWatch).
class RecordOutput {
public:
    RecordOutput(int fd, bool eachRecord) noexcept : fd_(fd), eachRecord_(eachRecord) {}
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    // Adds one whole record (or a header, a closing bracket). Throws
    // std::runtime_error when the output cannot be written.
    void Add(const std::string& text);
    // Writes out what is held. Throws as Add.
    void Flush();
    // Waits at most `patience` for a write under way to end and keeps any
    // other from starting for as long as the lock is held: for leaving the
    // process at once. The lock is not held when the write did not end in
    // time (standard output stalled).
    std::unique_lock<std::timed_mutex> Hold(std::chrono::milliseconds patience) {
        return std::unique_lock(mutex_, patience);
    }

private:
    void WriteOut();  // under mutex_

    const int fd_;
    const bool eachRecord_;
    std::timed_mutex mutex_;
    std::string buffer_;  // guarded by mutex_
    bool broken_ = false;  // guarded by mutex_
};

// Takes SIGINT and SIGTERM away from the process's threads (call Block first,
// before any thread starts) and watches for them on a thread of its own, from
// its construction on. With no batch attached, a signal ends the process at
// once with 128 + the signal (while names are read, folders walked, the
// service started). While one is attached, the first asks its `stop` to end
// the batch; a second leaves at once, with the first's status, once the
// output's write under way is done or after about a second if it is stalled.
class SignalWatch {
public:
    static void Block() noexcept;
    SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch();

    // 0, or the first signal that came while a batch was attached.
    int Caught() const noexcept { return caught_.load(); }

    // While it lives, signals stop the batch of `stop` writing to `output`
    // (both outlive it) rather than end the process.
    class Batch {
    public:
        Batch(SignalWatch& watch, StopSignal& stop, RecordOutput& output);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

    private:
        SignalWatch& watch_;
    };

private:
    std::mutex mutex_;
    StopSignal* stop_ = nullptr;  // guarded by mutex_; null: no batch
    RecordOutput* output_ = nullptr;  // guarded by mutex_
    std::atomic<int> caught_{0};
    std::thread watcher_;
};

}  // namespace tescaro::tool
