#include "sdk/scan/WorkerLauncher.h"

#include "sdk/modules/WorkerProcess.h"
#include "sdk/scan/WorkerProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace tescaro::scan {

namespace {

// How long after a scan the next worker is started, if not wanted sooner.
constexpr std::chrono::milliseconds kAheadDelay{30};
// A retired worker's grace when the launcher is being destroyed.
constexpr std::chrono::milliseconds kGraceWhenStopping{500};

}  // namespace

std::string FindWorkerExecutable(std::string& error) {
    return modules::FindHelperProgram(worker::kExecutableName, error);
}

WorkerLauncher::WorkerLauncher() : thread_([this] { Serve(); }) {}

WorkerLauncher::~WorkerLauncher() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (ahead_.done && ahead_.ok) {
        close(ahead_.started.fd);
        kill(ahead_.started.pid, SIGKILL);
        ReapWithin(ahead_.started.pid, std::chrono::seconds(2));
    }
}

void WorkerLauncher::Serve() {
    // Signals meant for the process are handled by its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and every retired worker has been dealt with
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void WorkerLauncher::RunThere(const std::function<void()>& job) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.emplace_back([&] {
            job();
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneSignal.notify_all();
        });
    }
    wake_.notify_all();
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool WorkerLauncher::StartHere(const std::string& executable, Started& started, std::string& error) {
    return modules::StartHelper(executable, worker::kSocketFd, {}, started, error);
}

bool WorkerLauncher::Start(const std::string& executable, Started& started, std::string& error) {
    bool ok = false;
    RunThere([&] { ok = StartHere(executable, started, error); });
    return ok;
}

void WorkerLauncher::StartAhead(const std::string& executable, std::vector<std::uint8_t> firstRequest) {
    {
        std::lock_guard lock(mutex_);
        if (ahead_.asked || stopping_) return;
        ahead_ = Ahead{};
        ahead_.asked = true;
        jobs_.emplace_back([this, executable, request = std::move(firstRequest)] {
            Started started;
            std::string ignored;
            bool stopping = false;
            {
                // A program that ends right after its scan should not pay
                // for a worker it will never use: wait a little first,
                // unless the worker is wanted already.
                std::unique_lock wait(mutex_);
                wake_.wait_for(wait, kAheadDelay, [this] { return stopping_ || ahead_.wanted; });
                stopping = stopping_;
            }
            bool ok = !stopping && StartHere(executable, started, ignored);
            // A few bytes into a new socket: they fit in its buffer at once.
            if (ok && send(started.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                          static_cast<ssize_t>(request.size())) {
                close(started.fd);
                kill(started.pid, SIGKILL);
                ReapWithin(started.pid, std::chrono::seconds(2));
                ok = false;
            }
            std::lock_guard done(mutex_);
            ahead_.done = true;
            ahead_.ok = ok;
            ahead_.started = started;
            aheadDone_.notify_all();
        });
    }
    wake_.notify_all();
}

bool WorkerLauncher::CollectAhead(Started& started) {
    std::unique_lock lock(mutex_);
    if (!ahead_.asked) return false;
    ahead_.wanted = true;
    wake_.notify_all();
    aheadDone_.wait(lock, [this] { return ahead_.done; });
    const bool ok = ahead_.ok;
    started = ahead_.started;
    ahead_ = Ahead{};
    return ok;
}

void WorkerLauncher::Retire(pid_t pid, std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        jobs_.emplace_back([this, pid, grace] {
            // Waits in slices, so that a launcher being destroyed can shorten
            // the wait: the process is ending, and a worker still closing its
            // device then gets a short grace only.
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                bool stopping = false;
                {
                    std::lock_guard check(mutex_);
                    stopping = stopping_;
                }
                const auto limit = stopping ? std::min(grace, kGraceWhenStopping) : grace;
                if (now - start >= limit) break;
                const auto slice =
                    std::min(std::chrono::duration_cast<std::chrono::milliseconds>(limit - (now - start)),
                             std::chrono::milliseconds(50));
                if (ReapWithin(pid, slice)) return;
            }
            // Still cancelling or closing after its grace: a wedged backend.
            kill(pid, SIGKILL);
            ReapWithin(pid, std::chrono::seconds(2));
        });
    }
    wake_.notify_all();
}

}  // namespace tescaro::scan
