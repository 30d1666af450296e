#include "sdk/scan/SaneWorkerClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tescaro::scan {

namespace {

using worker::Kind;
using worker::Writer;
using Clock = std::chrono::steady_clock;

// Starting a worker and SANE in it (loading the configured backends).
constexpr std::chrono::milliseconds kStartTimeout = std::chrono::seconds(20);
// A retired worker cancels and closes its device; one that takes longer is
// taken to be wedged in its backend and killed.
constexpr std::chrono::milliseconds kReleaseGrace = std::chrono::seconds(5);
// How long a killed worker may take to be reaped before the launcher's
// thread takes over the waiting.
constexpr std::chrono::milliseconds kReapWait = std::chrono::seconds(2);
// How often the wait callback runs while an answer is awaited.
constexpr int kWaitSliceMs = 20;
// Room for several data messages at once.
constexpr std::size_t kInboxSize = 4 * (worker::kHeaderSize + worker::kReadChunk);

}  // namespace

SaneWorkerClient::~SaneWorkerClient() noexcept {
    if (fd_ >= 0) {
        // With no device open the worker ends as soon as it sees the socket close.
        close(fd_);
        if (!ReapWithin(pid_, std::chrono::seconds(1))) {
            kill(pid_, SIGKILL);
            ReapWithin(pid_, kReapWait);
        }
    }
    launcher_.reset();  // deals with the retired workers and one started ahead
}

SANE_Status SaneWorkerClient::Failed(WorkerFault fault, std::string reason) {
    if (fault_ == WorkerFault::None) {
        fault_ = fault;
        faultReason_ = std::move(reason);
    }
    return SANE_STATUS_IO_ERROR;
}

void SaneWorkerClient::Kill() {
    if (fd_ < 0) return;
    kill(pid_, SIGKILL);
    close(fd_);
    // SIGKILL ends a process promptly unless it is stuck in the kernel; then
    // the launcher goes on waiting for it.
    if (!ReapWithin(pid_, kReapWait)) launcher_->Retire(pid_, std::chrono::milliseconds(0));
    pid_ = -1;
    fd_ = -1;
    begin_ = end_ = 0;
}

void SaneWorkerClient::Retire() {
    if (fd_ < 0) return;
    close(fd_);
    launcher_->Retire(pid_, kReleaseGrace);
    pid_ = -1;
    fd_ = -1;
    begin_ = end_ = 0;
}

void SaneWorkerClient::EndDeviceSession() {
    Retire();
    // The next call finds its worker started and SANE initialised; it starts
    // once this one has let go of the device.
    if (!launcher_ || executable_.empty()) return;
    Writer init(Kind::Init);
    launcher_->StartAhead(executable_, init.Finish());
}

bool SaneWorkerClient::EnsureRunning() {
    if (fault_ != WorkerFault::None) return false;
    if (fd_ >= 0) {
        // Ended while idle (killed from outside, say): start another.
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        close(fd_);
        pid_ = -1;
        fd_ = -1;
        begin_ = end_ = 0;
    }
    if (!launcher_) launcher_ = std::make_unique<WorkerLauncher>();
    // A worker started ahead has been sent Init already; one that has died
    // meanwhile is replaced by a fresh start.
    WorkerLauncher::Started started;
    if (launcher_->CollectAhead(started)) {
        if (AwaitInit(started)) return true;
        if (fault_ != WorkerFault::Died) return false;
        ClearFault();
    }
    std::string error;
    if (executable_.empty()) executable_ = FindWorkerExecutable(error);
    if (executable_.empty()) {
        Failed(WorkerFault::Unavailable, error);
        return false;
    }
    if (!launcher_->Start(executable_, started, error)) {
        Failed(WorkerFault::Unavailable, error);
        return false;
    }
    pid_ = started.pid;
    fd_ = started.fd;
    Writer init(Kind::Init);
    if (!Send(init.Finish())) return false;
    return AwaitInit(started);
}

bool SaneWorkerClient::AwaitInit(const WorkerLauncher::Started& started) {
    pid_ = started.pid;
    fd_ = started.fd;
    inbox_.resize(kInboxSize);
    begin_ = end_ = 0;
    const std::chrono::milliseconds timeout = std::exchange(timeout_, std::max(timeout_, kStartTimeout));
    Message reply{};
    const bool answered = Receive(reply);
    timeout_ = timeout;
    if (!answered) return false;
    worker::Reader in(reply.payload, reply.size);
    const std::int32_t status = in.Int();
    if (reply.kind != Kind::Status || !in.Ok()) {
        Kill();
        Failed(WorkerFault::Garbled);
        return false;
    }
    if (status != SANE_STATUS_GOOD) {
        Retire();
        Failed(WorkerFault::Unavailable, "SANE не запустился (sane_init)");
        return false;
    }
    return true;
}

bool SaneWorkerClient::Send(const std::vector<std::uint8_t>& bytes) {
    const auto deadline = Clock::now() + timeout_;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Clock::now() >= deadline) {
                Kill();
                Failed(WorkerFault::Stalled);
                return false;
            }
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, kWaitSliceMs);
            continue;
        }
        Kill();
        Failed(WorkerFault::Died);
        return false;
    }
    return true;
}

bool SaneWorkerClient::Receive(Message& message) {
    auto deadline = Clock::now() + timeout_;
    for (;;) {
        const std::size_t available = end_ - begin_;
        std::size_t wanted = worker::kHeaderSize;
        if (available >= worker::kHeaderSize) {
            const worker::Header header = worker::DecodeHeader(inbox_.data() + begin_);
            if (header.length > worker::kMaxPayload) {
                Kill();
                Failed(WorkerFault::Garbled);
                return false;
            }
            wanted = worker::kHeaderSize + header.length;
            if (available >= wanted) {
                message = {header.kind, inbox_.data() + begin_ + worker::kHeaderSize, header.length};
                begin_ += wanted;
                return true;
            }
        }
        // Make room for the rest of this message at the end of the inbox.
        if (begin_ > 0 && inbox_.size() - begin_ < std::max(wanted, kInboxSize / 2)) {
            std::memmove(inbox_.data(), inbox_.data() + begin_, available);
            begin_ = 0;
            end_ = available;
        }
        if (inbox_.size() < begin_ + wanted) inbox_.resize(begin_ + wanted);

        const ssize_t n = recv(fd_, inbox_.data() + end_, inbox_.size() - end_, 0);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            deadline = Clock::now() + timeout_;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The worker's end closed: it has ended or is ending.
            Kill();
            Failed(WorkerFault::Died);
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            Kill();
            Failed(WorkerFault::Stalled);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long long>(kWaitSliceMs, left + 1))) == 0 && onWait_ && !onWait_()) {
            Retire();
            Failed(WorkerFault::Abandoned);
            return false;
        }
    }
}

bool SaneWorkerClient::Call(Writer& request, Kind answer, Message& reply) {
    if (!EnsureRunning()) return false;
    if (!Send(request.Finish()) || !Receive(reply)) return false;
    if (reply.kind != answer) {
        Kill();
        Failed(WorkerFault::Garbled);
        return false;
    }
    return true;
}

SANE_Status SaneWorkerClient::StatusCall(Writer& request) {
    Message reply{};
    if (!Call(request, Kind::Status, reply)) return SANE_STATUS_IO_ERROR;
    worker::Reader in(reply.payload, reply.size);
    const std::int32_t status = in.Int();
    if (!in.Ok()) {
        Kill();
        return Failed(WorkerFault::Garbled);
    }
    return static_cast<SANE_Status>(status);
}

SANE_Status SaneWorkerClient::ListDevices(std::vector<DeviceInfo>& devices) {
    devices.clear();
    Writer request(Kind::ListDevices);
    Message reply{};
    if (!Call(request, Kind::Devices, reply)) return SANE_STATUS_IO_ERROR;
    worker::Reader in(reply.payload, reply.size);
    const std::int32_t status = in.Int();
    const std::int32_t count = in.Int();
    for (std::int32_t i = 0; in.Ok() && i < count; ++i) {
        DeviceInfo device;
        device.name = in.Text();
        device.vendor = in.Text();
        device.model = in.Text();
        device.type = in.Text();
        devices.push_back(std::move(device));
    }
    if (!in.Ok() || count < 0) {
        devices.clear();
        Kill();
        return Failed(WorkerFault::Garbled);
    }
    return static_cast<SANE_Status>(status);
}

SANE_Status SaneWorkerClient::Open(const std::string& deviceName) {
    Writer request(Kind::Open);
    return StatusCall(request.Text(deviceName));
}

SANE_Status SaneWorkerClient::SetString(const std::string& option, const std::string& value) {
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::SetString);
    return StatusCall(request.Text(option).Text(value));
}

SANE_Status SaneWorkerClient::SetFromText(const std::string& option, const std::string& text) {
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::SetFromText);
    return StatusCall(request.Text(option).Text(text));
}

SANE_Status SaneWorkerClient::SetMode(ScanMode mode) {
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::SetMode);
    return StatusCall(request.Int(static_cast<std::int32_t>(mode)));
}

SANE_Status SaneWorkerClient::SetResolution(int dpi, int& used) {
    used = 0;
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::SetResolution);
    Message reply{};
    if (!Call(request.Int(dpi), Kind::Resolution, reply)) return SANE_STATUS_IO_ERROR;
    worker::Reader in(reply.payload, reply.size);
    const std::int32_t status = in.Int();
    used = in.Int();
    if (!in.Ok()) {
        used = 0;
        Kill();
        return Failed(WorkerFault::Garbled);
    }
    return static_cast<SANE_Status>(status);
}

SANE_Status SaneWorkerClient::Start(SANE_Parameters& parameters) {
    parameters = {};
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::Start);
    Message reply{};
    if (!Call(request, Kind::Started, reply)) return SANE_STATUS_IO_ERROR;
    worker::Reader in(reply.payload, reply.size);
    const std::int32_t status = in.Int();
    parameters = in.Parameters();
    if (!in.Ok()) {
        Kill();
        return Failed(WorkerFault::Garbled);
    }
    return static_cast<SANE_Status>(status);
}

SANE_Status SaneWorkerClient::Read(const DataSink& onData) {
    if (fd_ < 0) return Failed(WorkerFault::Died);
    Writer request(Kind::Read);
    if (!Send(request.Finish())) return SANE_STATUS_IO_ERROR;
    for (;;) {
        Message message{};
        if (!Receive(message)) return SANE_STATUS_IO_ERROR;
        if (message.kind == Kind::Data) {
            if (!onData(message.payload, message.size)) {
                Retire();
                return Failed(WorkerFault::Abandoned);
            }
            continue;
        }
        worker::Reader in(message.payload, message.size);
        const std::int32_t status = in.Int();
        if (message.kind != Kind::Status || !in.Ok()) {
            Kill();
            return Failed(WorkerFault::Garbled);
        }
        return static_cast<SANE_Status>(status);
    }
}

}  // namespace tescaro::scan
