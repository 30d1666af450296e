/*
 * Finds a helper executable, starts it as a child with one end of a socket pair, and later
 * collects its exit status. FindHelperProgram gives the path that StartHelper spawns, and the pid
 * StartHelper returns is what ReapWithin waits on. The starting process keeps a non-blocking end
 * of the socket, while the child's end stays blocking, as ReadFully and SendFully need. No state
 * is shared between the calls, so the caller owns the pid and the descriptor and must reap the one
 * and close the other.
 */
#include "sdk/modules/WorkerProcess.h"

#include "sdk/modules/PrivateModule.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;

namespace tescaro::modules {
namespace {

namespace fs = std::filesystem;

// Moves a descriptor to 10 or above, so that it cannot collide with the
// standard ones or the helper's socket slot while the child is set up.
int MovedHigh(int fd) {
    if (fd >= 10) return fd;
    // Takes the lowest free descriptor from 10 up. The old one is closed even when this fails, so
    // a negative result leaves nothing to clean up.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

std::string Folder(const fs::path& file) {
    std::error_code ignored;
    const fs::path real = fs::canonical(file, ignored);
    return real.empty() ? std::string() : real.parent_path().string();
}

}  // namespace

std::string FindHelperProgram(const std::string& name, std::string& error) {
    const std::string folders[] = {ServiceFolder().string(), Folder("/proc/self/exe")};
    std::string searched;
    for (const std::string& folder : folders) {
        // An unknown folder would turn the candidate into "/name", a file in the root directory.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (searched.find(folder) == std::string::npos) searched += (searched.empty() ? "" : ", ") + folder;
    }
    error = "не найдена программа " + name + " (искали в: " + searched + ")";
    return {};
}

bool StartHelper(const std::string& program, int socketFd, const std::vector<std::string>& arguments,
                 HelperProcess& started, std::string& error) {
    // Every failure below thus leaves pid and fd at -1.
    started = {};
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "не удалось создать канал связи со вспомогательным процессом";
        return false;
    }
    const int ours = MovedHigh(ends[0]);
    const int theirs = MovedHigh(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The copy made by dup2 loses close-on-exec and so survives into the program. This must come
    // before the closing step: with socketFd 3, everything from 4 up is closed, including
    // `theirs`, which is 10 or more.
    posix_spawn_file_actions_adddup2(&actions, theirs, socketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, socketFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    // Blocked and ignored signals are inherited through exec, so both are reset for the child.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words = {program, std::to_string(getpid())};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into `words`, which must stay unchanged until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A failed move skips the spawn but shares its cleanup; posix_spawn returns its error number
    // instead of setting errno.
    const int spawned = (ours < 0 || theirs < 0)
                            ? EMFILE
                            : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While a copy stayed open here, reading `ours` would never report that the helper had gone.
    if (theirs >= 0) close(theirs);
    if (spawned != 0) {
        if (ours >= 0) close(ours);
        error = "не удалось запустить " + program + ": " + std::strerror(spawned);
        return false;
    }
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
    started = {pid, ours};
    return true;
}

bool ReapWithin(pid_t pid, std::chrono::milliseconds limit, int* status) {
    // A pid descriptor becomes readable the moment the process ends; without
    // one (an old kernel), look every millisecond.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool reaped = false;
    if (status) *status = 0;
    for (;;) {
        int got = 0;
        // Tried before the deadline is looked at, so a limit of zero still reaps a child that has
        // already ended.
        const pid_t done = waitpid(pid, &got, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (done == pid && status) *status = got;
            reaped = true;  // ours and reaped, or no child of ours to wait for
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // Rounded up: with 0.4 ms left the cast gives 0, and poll would spin without waiting.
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

bool ReadFully(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        // A stream may deliver 10 bytes as 4 and then 6, hence the loop. On failure the buffer may
        // be partly filled.
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendFully(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL a vanished peer would raise SIGPIPE, whose default action, restored
        // by StartHelper, ends the process.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tescaro::modules
