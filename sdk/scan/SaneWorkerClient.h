#pragma once
// The engine's side of the SANE worker process: SANE's calls, made remotely.

#include "sdk/scan/ScanTypes.h"
#include "sdk/scan/WorkerLauncher.h"
#include "sdk/scan/WorkerProtocol.h"

#include <sane/sane.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tescaro::scan {

// Why the last call could not be answered by the worker.
enum class WorkerFault {
    None,
    Unavailable,  // no worker could be started (its executable missing, SANE unusable)
    Stalled,  // no answer within the timeout: the worker was killed
    Died,  // the worker ended (crashed, was killed) before answering
    Garbled,  // an answer that breaks the protocol: the worker was killed
    Abandoned,  // the caller's wait callback gave up: the worker was retired
};

// Not thread-safe: the caller serialises every use (ScannerSession does).
//
// The worker is started on first use and kept for discovery. One device
// session (Open, options, Start and Read for its pages) uses a worker of its
// own: EndDeviceSession retires it and starts its successor ahead, so a
// backend left in a bad state by a cancelled or failed scan never serves
// another call, and the next call still finds SANE initialised. A worker that does not answer in time is killed at once and
// reaped. Every call returns a SANE status; when the worker failed it is
// SANE_STATUS_IO_ERROR and Fault() says why.
class SaneWorkerClient {
public:
    SaneWorkerClient() = default;
    SaneWorkerClient(const SaneWorkerClient&) = delete;
    SaneWorkerClient& operator=(const SaneWorkerClient&) = delete;
    // Closes the connection, gives the worker a moment to end, then kills it.
    ~SaneWorkerClient() noexcept;

    // How long any one answer may take; and what runs every few milliseconds
    // while one is awaited (false gives up: Abandoned).
    using WaitCallback = std::function<bool()>;
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    void SetWaitCallback(WaitCallback onWait) { onWait_ = std::move(onWait); }

    WorkerFault Fault() const { return fault_; }
    const std::string& FaultReason() const { return faultReason_; }  // Russian, for Unavailable
    void ClearFault() {
        fault_ = WorkerFault::None;
        faultReason_.clear();
    }

    SANE_Status ListDevices(std::vector<DeviceInfo>& devices);
    SANE_Status Open(const std::string& deviceName);
    SANE_Status SetString(const std::string& option, const std::string& value);
    SANE_Status SetResolution(int dpi, int& used);
    SANE_Status SetMode(ScanMode mode);
    SANE_Status SetFromText(const std::string& option, const std::string& text);
    SANE_Status Start(SANE_Parameters& parameters);
    // Reads the started frame to its end, handing over the data as it comes;
    // `onData` returning false gives up (Abandoned). SANE_STATUS_EOF: the
    // frame is complete.
    using DataSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    SANE_Status Read(const DataSink& onData);
    // Ends the device session: the worker cancels and closes the device and
    // ends; it is reaped in the background, killed if it takes too long.
    void EndDeviceSession();

    // The running worker's process id, or -1.
    pid_t WorkerId() const { return pid_; }

private:
    struct Message {
        worker::Kind kind;
        const std::uint8_t* payload;
        std::size_t size;
    };

    bool EnsureRunning();
    bool AwaitInit(const WorkerLauncher::Started& started);
    bool Send(const std::vector<std::uint8_t>& bytes);
    // The next message; false after a fault.
    bool Receive(Message& message);
    // Sends a request and receives its one answer, of kind `answer`.
    bool Call(worker::Writer& request, worker::Kind answer, Message& reply);
    SANE_Status StatusCall(worker::Writer& request);
    SANE_Status Failed(WorkerFault fault, std::string reason = {});
    void Retire();
    void Kill();

    std::unique_ptr<WorkerLauncher> launcher_;  // created on first use
    std::string executable_;  // found on first use
    pid_t pid_ = -1;
    int fd_ = -1;
    std::vector<std::uint8_t> inbox_;  // bytes received, [begin_, end_) not yet taken
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
    WaitCallback onWait_;
    WorkerFault fault_ = WorkerFault::None;
    std::string faultReason_;
};

}  // namespace tescaro::scan
