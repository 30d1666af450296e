#pragma once
// Standard output in whole records, and the signals that stop the tool.

#include "sdk/tool/OrderedBatch.h"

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
    // Waits for a write under way to end and keeps any other from starting
    // for as long as the lock is held: for leaving the process at once.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock(mutex_); }

private:
    void WriteOut();  // under mutex_

    const int fd_;
    const bool eachRecord_;
    std::mutex mutex_;
    std::string buffer_;  // guarded by mutex_
    bool broken_ = false;  // guarded by mutex_
};

// Takes SIGINT and SIGTERM away from the process's threads (call Block first,
// before any thread starts) and watches for them on a thread of its own. The
// first asks `stop` to end the batch; a second leaves at once, once the
// output's write under way is done, with the same status.
class SignalWatch {
public:
    static void Block() noexcept;
    SignalWatch(StopSignal& stop, RecordOutput& output);
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch();

    // 0, or the first signal that came.
    int Caught() const noexcept { return caught_.load(); }

private:
    StopSignal& stop_;
    RecordOutput& output_;
    std::atomic<int> caught_{0};
    std::thread watcher_;
};

}  // namespace tescaro::tool
