#pragma once
// Starting and ending the SANE worker processes from one long-lived thread.

#include "sdk/modules/WorkerProcess.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tescaro::scan {

// The worker executable: beside the binary that holds this code (the service
// library, or a program linked with the engine), else beside the running
// program. Empty, with a Russian reason in `error`, when there is none.
std::string FindWorkerExecutable(std::string& error);

using modules::ReapWithin;

// Workers are started from this object's own thread, which lives as long as
// the object: the kernel sends a worker its parent-death signal when the
// thread that started it ends, not the process, and the engine may be called
// from short-lived threads. The same thread reaps retired workers, in order,
// so a new worker never starts before the one it replaces has let go of the
// device.
class WorkerLauncher {
public:
    WorkerLauncher();
    WorkerLauncher(const WorkerLauncher&) = delete;
    WorkerLauncher& operator=(const WorkerLauncher&) = delete;
    // Kills and reaps the workers still retiring, then stops the thread.
    ~WorkerLauncher() noexcept;

    using Started = modules::HelperProcess;

    // Starts `executable` with the worker's end of a new socket at descriptor
    // 3, stdin and stdout on /dev/null (stderr kept for SANE's debugging
    // output), every other descriptor closed, no signal
    // blocked. False, with a Russian reason, when it cannot.
    bool Start(const std::string& executable, Started& started, std::string& error);

    // Starts a worker in the background, shortly or as soon as it is
    // collected, once the workers retired before it are gone, and sends it
    // `firstRequest`, so that it is ready when wanted.
    void StartAhead(const std::string& executable, std::vector<std::uint8_t> firstRequest);
    // The worker started ahead, waiting for its start if need be. False when
    // none was asked for or it could not start.
    bool CollectAhead(Started& started);

    // Hands over a worker whose socket the engine has closed: it is given
    // `grace` to end by itself, then killed; either way it is reaped.
    void Retire(pid_t pid, std::chrono::milliseconds grace);

private:
    struct Ahead {
        bool asked = false;
        bool wanted = false;  // collected, so not to be delayed
        bool done = false;
        bool ok = false;
        Started started;
    };

    void Serve();
    // Runs on the thread.
    static bool StartHere(const std::string& executable, Started& started, std::string& error);
    // Runs `job` on the thread and waits for it.
    void RunThere(const std::function<void()>& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    Ahead ahead_;  // guarded by mutex_
    std::condition_variable aheadDone_;
    std::thread thread_;  // last: starts after the fields exist
};

}  // namespace tescaro::scan
