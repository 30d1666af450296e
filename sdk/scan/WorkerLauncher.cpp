#include "sdk/scan/WorkerLauncher.h"

#include "sdk/scan/WorkerProtocol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace tescaro::scan {

namespace {

namespace fs = std::filesystem;

// How long after a scan the next worker is started, if not wanted sooner.
constexpr std::chrono::milliseconds kAheadDelay{30};
// A retired worker's grace when the launcher is being destroyed.
constexpr std::chrono::milliseconds kGraceWhenStopping{500};

// An object of this binary, to ask the dynamic linker which file holds it.
const char g_anchor = 0;

std::string Folder(const fs::path& file) {
    std::error_code ignored;
    const fs::path real = fs::canonical(file, ignored);
    return real.empty() ? std::string() : real.parent_path().string();
}

// Moves a descriptor to 10 or above, so that it cannot collide with the
// standard ones or the worker's socket slot while the child is set up.
int MovedHigh(int fd) {
    if (fd >= 10) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

}  // namespace

std::string FindWorkerExecutable(std::string& error) {
    std::vector<std::string> folders;
    Dl_info info{};
    if (dladdr(&g_anchor, &info) != 0 && info.dli_fname && std::strchr(info.dli_fname, '/'))
        folders.push_back(Folder(info.dli_fname));
    folders.push_back(Folder("/proc/self/exe"));
    std::string searched;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + worker::kExecutableName;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (searched.find(folder) == std::string::npos) searched += (searched.empty() ? "" : ", ") + folder;
    }
    error = std::string("не найдена программа ") + worker::kExecutableName + " (искали в: " + searched + ")";
    return {};
}

bool ReapWithin(pid_t pid, std::chrono::milliseconds limit) {
    // A pid descriptor becomes readable the moment the process ends; without
    // one (an old kernel), look every millisecond.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool reaped = false;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            reaped = true;  // ours and reaped, or no child of ours to wait for
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (watch >= 0) {
            pollfd p{watch, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (watch >= 0) close(watch);
    return reaped;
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
    started = {};
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "не удалось создать канал связи с процессом сканирования";
        return false;
    }
    const int ours = MovedHigh(ends[0]);
    const int theirs = MovedHigh(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, worker::kSocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, worker::kSocketFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string parent = std::to_string(getpid());
    std::string program = executable;
    char* argv[] = {program.data(), parent.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        (ours < 0 || theirs < 0) ? EMFILE : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (theirs >= 0) close(theirs);
    if (spawned != 0) {
        if (ours >= 0) close(ours);
        error = "не удалось запустить " + executable + ": " + std::strerror(spawned);
        return false;
    }
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
    started = {pid, ours};
    return true;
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
