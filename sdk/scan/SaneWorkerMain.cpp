// tescaro-sane-worker: the one process that calls SANE for the scanning engine.
//
// The engine starts it with its end of a socket at descriptor 3 and its own
// process id as the only argument, and sends requests (WorkerProtocol.h) one
// at a time. A backend that wedges (a lost reader thread, a stuck driver)
// wedges only this process: the engine then kills it and starts another.
// The worker ends when the engine closes the socket or goes away.

#include "sdk/scan/DeviceOptions.h"
#include "sdk/modules/WorkerProcess.h"
#include "sdk/scan/WorkerProtocol.h"

#include <sane/sane.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tescaro::scan;
using namespace tescaro::scan::worker;

class Worker {
public:
    explicit Worker(int fd) : fd_(fd), buffer_(kHeaderSize + kReadChunk) {}

    // Serves requests until the engine closes the connection. The process
    // then just ends: the kernel releases the device, and sane_exit would only
    // add code that can hang in a process whose backend has misbehaved.
    void Run() {
        std::vector<std::uint8_t> payload;
        for (;;) {
            std::uint8_t header[kHeaderSize];
            if (!tescaro::modules::ReadFully(fd_, header, sizeof header)) break;
            const Header h = DecodeHeader(header);
            if (h.length > kMaxPayload) break;
            payload.resize(h.length);
            if (!tescaro::modules::ReadFully(fd_, payload.data(), payload.size())) break;
            Reader in(payload.data(), payload.size());
            if (!Handle(h.kind, in)) break;
        }
        if (handle_) {
            // SANE wants a cancel after every started scan, and a close; a
            // backend that hangs here is killed by the engine.
            sane_cancel(handle_);
            sane_close(handle_);
        }
    }

private:
    bool Send(Writer& message) {
        const std::vector<std::uint8_t>& bytes = message.Finish();
        return tescaro::modules::SendFully(fd_, bytes.data(), bytes.size());
    }
    bool SendStatus(SANE_Status status) {
        Writer w(Kind::Status);
        return Send(w.Int(status));
    }

    // False ends the worker: the request was malformed or the engine is gone.
    bool Handle(Kind kind, Reader& in) {
        switch (kind) {
            case Kind::Init: {
                if (!initialised_) {
                    SANE_Int version = 0;
                    initialised_ = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
                }
                return SendStatus(initialised_ ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR);
            }
            case Kind::ListDevices: return ListDevices();
            case Kind::Open: {
                const std::string name = in.Text();
                if (!in.Ok() || handle_) return false;  // one device per worker
                SANE_Handle handle = nullptr;
                SANE_Status status = sane_open(name.c_str(), &handle);
                if (status == SANE_STATUS_GOOD && !handle) status = SANE_STATUS_INVAL;
                if (status == SANE_STATUS_GOOD) handle_ = handle;
                return SendStatus(status);
            }
            case Kind::SetString:
            case Kind::SetFromText: {
                const std::string name = in.Text();
                const std::string value = in.Text();
                if (!in.Ok() || !handle_) return false;
                const DeviceOptions options(handle_);
                return SendStatus(kind == Kind::SetString ? options.SetString(name, value)
                                                          : options.SetFromText(name, value));
            }
            case Kind::SetResolution: {
                const std::int32_t dpi = in.Int();
                if (!in.Ok() || !handle_) return false;
                int used = 0;
                const SANE_Status status = DeviceOptions(handle_).SetResolution(dpi, used);
                Writer w(Kind::Resolution);
                return Send(w.Int(status).Int(used));
            }
            case Kind::SetMode: {
                const std::int32_t mode = in.Int();
                if (!in.Ok() || !handle_ || mode < 0 || mode > static_cast<int>(ScanMode::LineArt)) return false;
                return SendStatus(DeviceOptions(handle_).SetMode(static_cast<ScanMode>(mode)));
            }
            case Kind::Start: {
                if (!handle_) return false;
                SANE_Status status = sane_start(handle_);
                SANE_Parameters parameters{};
                if (status == SANE_STATUS_GOOD) status = sane_get_parameters(handle_, &parameters);
                Writer w(Kind::Started);
                return Send(w.Int(status).Parameters(parameters));
            }
            case Kind::Read: return handle_ && ReadFrame();
            default: return false;
        }
    }

    bool ListDevices() {
        const SANE_Device** list = nullptr;
        const SANE_Status status = initialised_ ? sane_get_devices(&list, SANE_FALSE) : SANE_STATUS_IO_ERROR;
        Writer w(Kind::Devices);
        std::int32_t count = 0;
        if (status == SANE_STATUS_GOOD && list)
            while (list[count]) ++count;
        w.Int(status).Int(count);
        auto text = [](const char* s) { return std::string_view(s ? s : ""); };
        for (std::int32_t i = 0; i < count; ++i)
            w.Text(text(list[i]->name))
                .Text(text(list[i]->vendor))
                .Text(text(list[i]->model))
                .Text(text(list[i]->type));
        return Send(w);
    }

    // The engine sends nothing while a frame is read: anything readable on
    // the socket means it closed its end and the reading should stop.
    bool EngineGone() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    // Streams one frame to its EOF. Reads block, as in SANE's own scanimage:
    // the non-blocking mode of some backends is unreliable.
    bool ReadFrame() {
        SANE_Status status = SANE_STATUS_GOOD;
        for (;;) {
            if (EngineGone()) return false;
            SANE_Int length = 0;
            status = sane_read(handle_, buffer_.data() + kHeaderSize, static_cast<SANE_Int>(kReadChunk), &length);
            if (status != SANE_STATUS_GOOD) break;
            if (length > 0) {
                const auto size = std::min(static_cast<std::size_t>(length), kReadChunk);
                EncodeHeader(Kind::Data, static_cast<std::uint32_t>(size), buffer_.data());
                if (!tescaro::modules::SendFully(fd_, buffer_.data(), kHeaderSize + size)) return false;
            } else {
                // A blocking read that returns nothing: do not spin on it. The
                // engine gives up on a device that keeps doing this.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return SendStatus(status);
    }

    const int fd_;
    bool initialised_ = false;
    SANE_Handle handle_ = nullptr;
    std::vector<std::uint8_t> buffer_;  // header room, then one chunk of data
};

}  // namespace

int main(int argc, char** argv) {
    // Die with the engine's process, even if it is killed; and if it is gone
    // already (it died before this line), do not linger.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || std::strtol(argv[1], nullptr, 10) != static_cast<long>(getppid())) {
        static const char usage[] = "tescaro-sane-worker is started by the Tescaro scanning engine only.\n";
        if (write(STDERR_FILENO, usage, sizeof usage - 1) < 0) return 2;
        return 2;
    }
    struct stat socketInfo {};
    if (fstat(kSocketFd, &socketInfo) != 0 || !S_ISSOCK(socketInfo.st_mode)) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    Worker(kSocketFd).Run();
    _exit(0);
}
