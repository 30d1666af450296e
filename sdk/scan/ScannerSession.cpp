#include "sdk/scan/ScannerSession.h"

#include "sdk/scan/DeviceOptions.h"
#include "sdk/scan/PageAssembly.h"
#include "sdk/scan/SaneStatus.h"
#include "sdk/scan/ServedImage.h"
#include "sdk/scan/StallWatchdog.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace tescaro::scan {

namespace {

// Data is read through one buffer of this size and converted as it arrives.
constexpr std::size_t kReadChunk = 64 * 1024;
// A device that announces no page length (hand-held scanners) is stopped here.
constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;
// At most three frames make a page; more means a confused backend.
constexpr int kMaxFrames = 3;

std::atomic<std::thread::id> g_busyThread{};

// Marks this thread as inside a SANE call sequence for its lifetime.
class BusyMark {
public:
    BusyMark() { g_busyThread.store(std::this_thread::get_id()); }
    ~BusyMark() { g_busyThread.store(std::thread::id{}); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

bool BusyOnThisThread() { return g_busyThread.load() == std::this_thread::get_id(); }

// An open device. Closing always cancels first: SANE wants sane_cancel after
// every started scan, even one that ended at EOF, and it is harmless otherwise.
class OpenDevice {
public:
    explicit OpenDevice(SANE_Handle handle) : handle_(handle) {}
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    ~OpenDevice() noexcept {
        sane_cancel(handle_);
        sane_close(handle_);
    }
    SANE_Handle Get() const { return handle_; }

private:
    SANE_Handle handle_;
};

std::string Quoted(const std::string& text) { return "«" + text + "»"; }

std::string SuccessMessage(int requested, int used) {
    if (used <= 0) return "Страница отсканирована; разрешение выбрано сканером.";
    if (used == requested)
        return "Страница отсканирована с разрешением " + std::to_string(used) + " dpi.";
    return "Разрешение " + std::to_string(requested) +
           " dpi сканер не поддерживает; страница отсканирована с ближайшим доступным разрешением " +
           std::to_string(used) + " dpi.";
}

// How the reading of one frame ended.
enum class ReadEnd { Complete, DeviceFailed, Cancelled, Stalled, Malformed, TooLarge };

struct ReadResult {
    ReadEnd end = ReadEnd::Complete;
    SANE_Status status = SANE_STATUS_GOOD;
    std::string reason;  // for Malformed and TooLarge
};

// Reads one frame to its EOF into the page being built, reporting progress
// between reads. Reads block, as in SANE's own scanimage: the non-blocking mode
// of some backends is unreliable (the test backend's sometimes ends a page
// before its first byte). A device that stops sending is cancelled by a
// watchdog thread, as SANE allows sane_cancel from another thread.
class FrameReader {
public:
    FrameReader(SANE_Handle handle, const ScanRequest& request, const ProgressCallback& progress)
        : handle_(handle), request_(request), progress_(progress), buffer_(kReadChunk) {}

    ReadResult Read(const SANE_Parameters& p, PageBuilder& page, int frameIndex, int frameCount) {
        const bool lengthKnown = p.lines > 0;
        const double expected = lengthKnown ? static_cast<double>(p.bytes_per_line) * p.lines : 0.0;

        StallWatchdog watchdog(request_.stallTimeout, [h = handle_] { sane_cancel(h); });

        double received = 0;
        auto lastData = std::chrono::steady_clock::now();
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status status =
                sane_read(handle_, buffer_.data(), static_cast<SANE_Int>(buffer_.size()), &length);
            if (watchdog.Fired()) return {ReadEnd::Stalled, status, {}};
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) return {ReadEnd::DeviceFailed, status, {}};
            const auto now = std::chrono::steady_clock::now();
            if (length > 0) {
                const auto size = std::min(static_cast<std::size_t>(length), buffer_.size());
                std::string error;
                if (!page.Append(buffer_.data(), size, error)) return {ReadEnd::TooLarge, SANE_STATUS_NO_MEM, error};
                received += static_cast<double>(size);
                lastData = now;
                watchdog.Kick();
            } else {
                // A blocking read that returns nothing: do not spin on it.
                if (now - lastData > request_.stallTimeout) return {ReadEnd::Stalled, SANE_STATUS_IO_ERROR, {}};
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (progress_) {
                const double fraction =
                    lengthKnown ? (frameIndex + std::min(1.0, received / expected)) / frameCount : -1.0;
                if (!progress_(fraction)) return {ReadEnd::Cancelled, SANE_STATUS_CANCELLED, {}};
            }
        }
        page.EndFrame();
        return {};
    }

private:
    SANE_Handle handle_;
    const ScanRequest& request_;
    const ProgressCallback& progress_;
    std::vector<std::uint8_t> buffer_;  // one small buffer, reused: it stays in cache
};

ScanOutcome ReadFailure(const ReadResult& result, const std::string& device) {
    switch (result.end) {
        case ReadEnd::Complete: break;
        case ReadEnd::Cancelled: return FailureOutcome(ScanStatusCode::Cancelled, "Сканирование отменено.");
        case ReadEnd::Stalled:
            return FailureOutcome(ScanStatusCode::IoError,
                                  "Сканер " + Quoted(device) + " перестал передавать данные; сканирование прервано.");
        case ReadEnd::TooLarge:
            return FailureOutcome(ScanStatusCode::NoMemory,
                                  "Сканирование прервано: " + result.reason + ".");
        case ReadEnd::Malformed:
            return FailureOutcome(ScanStatusCode::Failed,
                                  "Сканер " + Quoted(device) + " передал негодное изображение: " + result.reason + ".");
        case ReadEnd::DeviceFailed: break;
    }
    return FailureOutcome(result.status, "Чтение изображения со сканера " + Quoted(device) + " прервано");
}


BatchOutcome Ended(ScanOutcome&& last, int pages, int used = 0) {
    BatchOutcome batch;
    batch.code = last.code;
    batch.message = std::move(last.message);
    batch.pagesScanned = pages;
    batch.resolutionUsed = used;
    return batch;
}

ScanOutcome SuccessOutcome(int requested, int used) {
    ScanOutcome outcome;
    outcome.code = ScanStatusCode::Success;
    outcome.message = SuccessMessage(requested, used);
    outcome.resolutionUsed = used;
    return outcome;
}

// One page: every frame from sane_start to the last frame's EOF, assembled
// into an image in the requested mode.
ScanOutcome ScanOnePage(SANE_Handle handle, FrameReader& reader, const std::string& name, ScanMode mode) {
    PageBuilder page(kMaxPageBytes);
    for (int index = 0;; ++index) {
        if (index == kMaxFrames)
            return FailureOutcome(ScanStatusCode::Failed,
                                  "Сканер " + Quoted(name) + " передал больше трёх кадров на страницу.");
        if (SANE_Status status = sane_start(handle); status != SANE_STATUS_GOOD)
            return FailureOutcome(status, "Не удалось начать сканирование на сканере " + Quoted(name));
        SANE_Parameters parameters{};
        if (SANE_Status status = sane_get_parameters(handle, &parameters); status != SANE_STATUS_GOOD)
            return FailureOutcome(status, "Сканер " + Quoted(name) + " не сообщил параметры изображения");
        std::string error;
        if (!page.BeginFrame(parameters, error)) return ReadFailure({ReadEnd::Malformed, SANE_STATUS_GOOD, error}, name);
        const SANE_Frame format = parameters.format;
        const bool singleColour =
            format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
        const ReadResult result = reader.Read(parameters, page, singleColour ? index : 0, singleColour ? 3 : 1);
        if (result.end != ReadEnd::Complete) return ReadFailure(result, name);
        if (parameters.last_frame) break;
    }
    std::string error;
    PixPtr image = page.Finish(error);
    if (!image) return ReadFailure({ReadEnd::Malformed, SANE_STATUS_GOOD, error}, name);
    image = ConvertToMode(std::move(image), mode);
    if (!image) return FailureOutcome(ScanStatusCode::NoMemory, "Недостаточно памяти для изображения.");
    ScanOutcome outcome;
    outcome.code = ScanStatusCode::Success;
    outcome.image = std::move(image);
    return outcome;
}

}  // namespace

ScannerSession& ScannerSession::Instance() {
    static ScannerSession session;
    return session;
}

ScannerSession::ScannerSession() = default;

ScannerSession::~ScannerSession() {
    if (initialised_) sane_exit();
}

bool ScannerSession::EnsureInitialised() {
    if (!initialised_) {
        SANE_Int version = 0;
        initialised_ = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    return initialised_;
}

std::vector<DeviceInfo> ScannerSession::FindDevices(unsigned kindMask) {
    auto filter = [kindMask](const std::vector<DeviceInfo>& all) {
        std::vector<DeviceInfo> chosen;
        for (const DeviceInfo& device : all)
            if (KindOfDeviceType(device.type) & kindMask) chosen.push_back(device);
        return chosen;
    };
    if (BusyOnThisThread()) return filter(lastFound_);
    std::lock_guard lock(mutex_);
    BusyMark busy;
    if (!EnsureInitialised()) return {};
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return {};

    const bool serveImages = ConfiguredScannerImage().has_value();
    std::vector<DeviceInfo> found;
    for (const SANE_Device** device = list; *device; ++device) {
        const SANE_Device& d = **device;
        DeviceInfo info{d.name ? d.name : "", d.vendor ? d.vendor : "", d.model ? d.model : "",
                        d.type ? d.type : ""};
        if (info.name.empty()) continue;
        if (IsImageServingDevice(info.name) && !serveImages) continue;
        found.push_back(std::move(info));
    }
    // The image-serving device comes first when asked for: the one a caller
    // that takes the first scanner should get.
    std::stable_partition(found.begin(), found.end(),
                          [](const DeviceInfo& d) { return IsImageServingDevice(d.name); });
    lastFound_ = found;
    return filter(found);
}

ScanOutcome ScannerSession::Scan(const ScanRequest& request, const ProgressCallback& progress) {
    ScanOutcome page;
    const BatchOutcome batch = ScanPages(request, 1, [&page](ScanOutcome&& scanned) {
        page = std::move(scanned);
        return true;
    }, progress);
    if (batch.pagesScanned == 1) return page;
    ScanOutcome failure = FailureOutcome(batch.code, batch.message);
    failure.resolutionUsed = batch.resolutionUsed;
    return failure;
}

BatchOutcome ScannerSession::ScanPages(const ScanRequest& request, int maxPages, const PageSink& onPage,
                                       const ProgressCallback& progress) {
    if (BusyOnThisThread())
        return Ended(FailureOutcome(ScanStatusCode::DeviceBusy, "Сканер занят: сканирование уже идёт."), 0);
    std::lock_guard lock(mutex_);
    BusyMark busy;
    return ScanLocked(request, maxPages, onPage, progress);
}

BatchOutcome ScannerSession::ScanLocked(const ScanRequest& request, int maxPages, const PageSink& onPage,
                                        const ProgressCallback& progress) {
    const std::string& name = request.deviceName;
    if (name.empty()) return Ended(FailureOutcome(ScanStatusCode::InvalidArgument, "Не указан сканер."), 0);
    if (request.resolutionDpi <= 0 || request.resolutionDpi > 100000)
        return Ended(FailureOutcome(ScanStatusCode::InvalidArgument,
                                    "Недопустимое разрешение: " + std::to_string(request.resolutionDpi) + " dpi."),
                     0);
    if (request.stallTimeout.count() <= 0 || maxPages <= 0)
        return Ended(FailureOutcome(ScanStatusCode::InvalidArgument, "Недопустимые параметры сканирования."), 0);
    if (!EnsureInitialised())
        return Ended(FailureOutcome(ScanStatusCode::Failed, "Не удалось запустить подсистему сканирования SANE."), 0);

    // The image-serving device reads only the image the setting names, never
    // a file someone left at its default path.
    ServedImage served;
    if (IsImageServingDevice(name)) {
        const std::optional<std::string> source = ConfiguredScannerImage();
        if (!source)
            return Ended(FailureOutcome(ScanStatusCode::NoDocuments,
                                        "В сканер-имитатор " + Quoted(name) +
                                            " не вложено изображение: задайте переменную " +
                                            kScannerImageVariable + "."),
                         0);
        std::string error;
        if (!served.Prepare(*source, error)) return Ended(FailureOutcome(ScanStatusCode::Failed, error + "."), 0);
    }

    SANE_Handle handle = nullptr;
    if (SANE_Status status = sane_open(name.c_str(), &handle); status != SANE_STATUS_GOOD || !handle) {
        if (status == SANE_STATUS_INVAL || status == SANE_STATUS_GOOD)
            return Ended(FailureOutcome(ScanStatusCode::DeviceNotFound, "Сканер " + Quoted(name) + " не найден."), 0);
        return Ended(FailureOutcome(status, "Не удалось открыть сканер " + Quoted(name)), 0);
    }
    OpenDevice device(handle);
    const DeviceOptions options(handle);

    if (!served.Path().empty())
        if (SANE_Status status = options.SetString(SANE_NAME_FILE, served.Path()); status != SANE_STATUS_GOOD)
            return Ended(FailureOutcome(status, "Не удалось передать изображение сканеру-имитатору " + Quoted(name)), 0);
    int used = 0;
    if (SANE_Status status = options.SetResolution(request.resolutionDpi, used); status != SANE_STATUS_GOOD)
        return Ended(FailureOutcome(status, "Не удалось установить разрешение " +
                                                std::to_string(request.resolutionDpi) + " dpi"),
                     0);
    if (SANE_Status status = options.SetMode(request.mode); status != SANE_STATUS_GOOD)
        return Ended(FailureOutcome(status, "Не удалось установить режим сканирования"), 0, used);
    for (const auto& [option, value] : request.extraOptions)
        if (SANE_Status status = options.SetFromText(option, value); status != SANE_STATUS_GOOD)
            return Ended(FailureOutcome(status, "Не удалось установить параметр " + Quoted(option) + " = " +
                                                    Quoted(value)),
                         0, used);

    FrameReader reader(handle, request, progress);
    for (int page = 0; page < maxPages; ++page) {
        ScanOutcome outcome = ScanOnePage(handle, reader, name, request.mode);
        if (outcome.code != ScanStatusCode::Success) {
            // An empty feeder after at least one page is the normal end of a batch,
            // but it still says why the batch stopped.
            return Ended(std::move(outcome), page, used);
        }
        if (used > 0) pixSetResolution(outcome.image.get(), used, used);
        outcome.message = SuccessMessage(request.resolutionDpi, used);
        outcome.resolutionUsed = used;
        if (!onPage(std::move(outcome)))
            return Ended(SuccessOutcome(request.resolutionDpi, used), page + 1, used);
    }
    return Ended(SuccessOutcome(request.resolutionDpi, used), maxPages, used);
}

}  // namespace tescaro::scan
