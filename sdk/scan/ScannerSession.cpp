#include "sdk/scan/ScannerSession.h"

#include "sdk/scan/PageAssembly.h"
#include "sdk/scan/SaneStatus.h"
#include "sdk/scan/SaneWorkerClient.h"
#include "sdk/scan/ServedImage.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace tescaro::scan {

namespace {

// Discovery may ask network backends, which take seconds to answer.
constexpr std::chrono::milliseconds kDiscoveryTimeout = std::chrono::seconds(30);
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

// The device session of one scan: whatever happens, the worker that holds
// the device cancels and closes it, and is not used again.
class DeviceSession {
public:
    explicit DeviceSession(SaneWorkerClient& sane) : sane_(sane) {}
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    ~DeviceSession() noexcept { sane_.EndDeviceSession(); }

private:
    SaneWorkerClient& sane_;
};

// The caller's progress callback, called at most until it first says stop.
class Progress {
public:
    explicit Progress(const ProgressCallback& callback) : callback_(callback) {}
    bool Report(double fraction) {
        last_ = fraction;
        if (!stopped_ && callback_ && !callback_(fraction)) stopped_ = true;
        return !stopped_;
    }
    // While the device is awaited: the same share again, so that the caller's
    // window stays served and its cancel button works.
    bool Again() { return Report(last_); }

private:
    const ProgressCallback& callback_;
    double last_ = 0.0;
    bool stopped_ = false;
};

std::string Quoted(const std::string& text) { return "«" + text + "»"; }

std::string SuccessMessage(int requested, int used) {
    if (used <= 0) return "Страница отсканирована; разрешение выбрано сканером.";
    if (used == requested) return "Страница отсканирована с разрешением " + std::to_string(used) + " dpi.";
    return "Разрешение " + std::to_string(requested) +
           " dpi сканер не поддерживает; страница отсканирована с ближайшим доступным разрешением " +
           std::to_string(used) + " dpi.";
}

// How the reading of one frame ended.
enum class ReadEnd { Complete, DeviceFailed, Cancelled, Stalled, Died, Unavailable, Garbled, Malformed, TooLarge };

struct ReadResult {
    ReadEnd end = ReadEnd::Complete;
    SANE_Status status = SANE_STATUS_GOOD;
    std::string reason;  // for Malformed, TooLarge and Unavailable
};

// What the worker's failure means for the scan.
ReadResult FromFault(const SaneWorkerClient& sane, SANE_Status status) {
    switch (sane.Fault()) {
        case WorkerFault::None: return {ReadEnd::DeviceFailed, status, {}};
        case WorkerFault::Unavailable: return {ReadEnd::Unavailable, status, sane.FaultReason()};
        case WorkerFault::Stalled: return {ReadEnd::Stalled, status, {}};
        case WorkerFault::Died: return {ReadEnd::Died, status, {}};
        case WorkerFault::Garbled: return {ReadEnd::Garbled, status, {}};
        case WorkerFault::Abandoned: return {ReadEnd::Cancelled, SANE_STATUS_CANCELLED, {}};
    }
    return {ReadEnd::DeviceFailed, status, {}};
}

ScanOutcome ReadFailure(const ReadResult& result, const std::string& device) {
    switch (result.end) {
        case ReadEnd::Complete: break;
        case ReadEnd::Cancelled: return FailureOutcome(ScanStatusCode::Cancelled, "Сканирование отменено.");
        case ReadEnd::Stalled:
            return FailureOutcome(ScanStatusCode::IoError,
                                  "Сканер " + Quoted(device) + " перестал передавать данные; сканирование прервано.");
        case ReadEnd::Died:
            return FailureOutcome(ScanStatusCode::DeviceNotFound,
                                  "Связь со сканером " + Quoted(device) +
                                      " потеряна: драйвер сканера аварийно завершился; сканирование прервано.");
        case ReadEnd::Unavailable:
            return FailureOutcome(ScanStatusCode::Failed,
                                  "Не удалось запустить подсистему сканирования SANE: " + result.reason + ".");
        case ReadEnd::Garbled:
            return FailureOutcome(ScanStatusCode::Failed, "Драйвер сканера " + Quoted(device) +
                                                              " ответил не по правилам; сканирование прервано.");
        case ReadEnd::TooLarge:
            return FailureOutcome(ScanStatusCode::NoMemory, "Сканирование прервано: " + result.reason + ".");
        case ReadEnd::Malformed:
            return FailureOutcome(ScanStatusCode::Failed,
                                  "Сканер " + Quoted(device) + " передал негодное изображение: " + result.reason + ".");
        case ReadEnd::DeviceFailed: break;
    }
    return FailureOutcome(result.status, "Чтение изображения со сканера " + Quoted(device) + " прервано");
}

// A failed step of the device session: the worker's failure if it failed,
// else the device's status with what was being done.
ScanOutcome StepFailure(const SaneWorkerClient& sane, SANE_Status status, const std::string& device,
                        std::string_view whatFailed) {
    if (sane.Fault() != WorkerFault::None) return ReadFailure(FromFault(sane, status), device);
    return FailureOutcome(status, whatFailed);
}

// Reads one frame to its EOF into the page being built, reporting progress
// as data arrives.
ReadResult ReadFrame(SaneWorkerClient& sane, const SANE_Parameters& p, PageBuilder& page, Progress& progress,
                     int frameIndex, int frameCount) {
    const bool lengthKnown = p.lines > 0;
    const double expected = lengthKnown ? static_cast<double>(p.bytes_per_line) * p.lines : 0.0;
    double received = 0;
    ReadResult result;
    const SANE_Status status = sane.Read([&](const std::uint8_t* data, std::size_t size) {
        if (!page.Append(data, size, result.reason)) {
            result.end = ReadEnd::TooLarge;
            result.status = SANE_STATUS_NO_MEM;
            return false;
        }
        received += static_cast<double>(size);
        const double fraction = lengthKnown ? (frameIndex + std::min(1.0, received / expected)) / frameCount : -1.0;
        return progress.Report(fraction);
    });
    if (result.end != ReadEnd::Complete) return result;
    if (status != SANE_STATUS_EOF) return FromFault(sane, status);
    page.EndFrame();
    return {};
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
ScanOutcome ScanOnePage(SaneWorkerClient& sane, Progress& progress, const std::string& name, ScanMode mode) {
    PageBuilder page(kMaxPageBytes);
    for (int index = 0;; ++index) {
        if (index == kMaxFrames)
            return FailureOutcome(ScanStatusCode::Failed,
                                  "Сканер " + Quoted(name) + " передал больше трёх кадров на страницу.");
        SANE_Parameters parameters{};
        if (SANE_Status status = sane.Start(parameters); status != SANE_STATUS_GOOD)
            return StepFailure(sane, status, name, "Не удалось начать сканирование на сканере " + Quoted(name));
        std::string error;
        if (!page.BeginFrame(parameters, error))
            return ReadFailure({ReadEnd::Malformed, SANE_STATUS_GOOD, error}, name);
        const SANE_Frame format = parameters.format;
        const bool singleColour = format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
        const ReadResult result =
            ReadFrame(sane, parameters, page, progress, singleColour ? index : 0, singleColour ? 3 : 1);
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

ScannerSession::ScannerSession() : sane_(std::make_unique<SaneWorkerClient>()) {}

ScannerSession::~ScannerSession() = default;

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
    sane_->ClearFault();
    sane_->SetTimeout(kDiscoveryTimeout);
    sane_->SetWaitCallback({});
    std::vector<DeviceInfo> listed;
    if (sane_->ListDevices(listed) != SANE_STATUS_GOOD) return {};

    const bool serveImages = ConfiguredScannerImage().has_value();
    std::vector<DeviceInfo> found;
    for (DeviceInfo& info : listed) {
        if (info.name.empty()) continue;
        if (IsImageServingDevice(info.name) && !serveImages) continue;
        found.push_back(std::move(info));
    }
    // The image-serving device comes first when asked for: the one a caller
    // that takes the first scanner should get.
    std::stable_partition(found.begin(), found.end(), [](const DeviceInfo& d) { return IsImageServingDevice(d.name); });
    lastFound_ = found;
    return filter(found);
}

ScanOutcome ScannerSession::Scan(const ScanRequest& request, const ProgressCallback& progress) {
    ScanOutcome page;
    const BatchOutcome batch = ScanPages(
        request, 1,
        [&page](ScanOutcome&& scanned) {
            page = std::move(scanned);
            return true;
        },
        progress);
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

    // The image-serving device reads only the image the setting names, never
    // a file someone left at its default path.
    std::shared_ptr<ServedImage> served;
    if (IsImageServingDevice(name)) {
        const std::optional<std::string> source = ConfiguredScannerImage();
        if (!source)
            return Ended(
                FailureOutcome(ScanStatusCode::NoDocuments, "В сканер-имитатор " + Quoted(name) +
                                                                " не вложено изображение: задайте переменную " +
                                                                kScannerImageVariable + "."),
                0);
        // Read on a thread of its own, bounded like the device: a huge or odd
        // file never holds the caller's window, whose cancel button still works.
        Progress preparing(progress);
        ServedPreparation prepared =
            PrepareServedImage(*source, request.stallTimeout, [&preparing] { return preparing.Again(); });
        if (prepared.code != ScanStatusCode::Success) return Ended(FailureOutcome(prepared.code, prepared.message), 0);
        served = std::move(prepared.image);
    }

    SaneWorkerClient& sane = *sane_;
    sane.ClearFault();
    sane.SetTimeout(request.stallTimeout);
    Progress pageProgress(progress);
    sane.SetWaitCallback([&pageProgress] { return pageProgress.Again(); });
    const DeviceSession session(sane);

    if (SANE_Status status = sane.Open(name); status != SANE_STATUS_GOOD) {
        if (sane.Fault() != WorkerFault::None) return Ended(StepFailure(sane, status, name, {}), 0);
        if (status == SANE_STATUS_INVAL)
            return Ended(FailureOutcome(ScanStatusCode::DeviceNotFound, "Сканер " + Quoted(name) + " не найден."), 0);
        return Ended(FailureOutcome(status, "Не удалось открыть сканер " + Quoted(name)), 0);
    }
    if (served)
        if (SANE_Status status = sane.SetString(SANE_NAME_FILE, served->Path()); status != SANE_STATUS_GOOD)
            return Ended(
                StepFailure(sane, status, name, "Не удалось передать изображение сканеру-имитатору " + Quoted(name)),
                0);
    int used = 0;
    if (SANE_Status status = sane.SetResolution(request.resolutionDpi, used); status != SANE_STATUS_GOOD)
        return Ended(StepFailure(sane, status, name,
                                 "Не удалось установить разрешение " + std::to_string(request.resolutionDpi) + " dpi"),
                     0);
    if (SANE_Status status = sane.SetMode(request.mode); status != SANE_STATUS_GOOD)
        return Ended(StepFailure(sane, status, name, "Не удалось установить режим сканирования"), 0, used);
    for (const auto& [option, value] : request.extraOptions)
        if (SANE_Status status = sane.SetFromText(option, value); status != SANE_STATUS_GOOD)
            return Ended(StepFailure(sane, status, name,
                                     "Не удалось установить параметр " + Quoted(option) + " = " + Quoted(value)),
                         0, used);

    for (int page = 0; page < maxPages; ++page) {
        ScanOutcome outcome = ScanOnePage(sane, pageProgress, name, request.mode);
        if (outcome.code != ScanStatusCode::Success) {
            // An empty feeder after at least one page is the normal end of a batch,
            // but it still says why the batch stopped.
            return Ended(std::move(outcome), page, used);
        }
        if (used > 0) pixSetResolution(outcome.image.get(), used, used);
        outcome.message = SuccessMessage(request.resolutionDpi, used);
        outcome.resolutionUsed = used;
        if (!onPage(std::move(outcome))) return Ended(SuccessOutcome(request.resolutionDpi, used), page + 1, used);
    }
    return Ended(SuccessOutcome(request.resolutionDpi, used), maxPages, used);
}

}  // namespace tescaro::scan
