#include "sdk/server/ScannerObjects.h"

#include "sdk/scan/ScannerSession.h"
#include "sdk/scan/ScannerTool.h"
#include "sdk/engine/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/Indexing.h"
#include "sdk/server/ScanResultObjects.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::server {

namespace {

using ScanMode = ValueObject<IComScanMode, IHeldScanMode>;
using ImageKindValue = ValueObject<IComImageKind, IHeldImageKind>;
using ScanRequest = ValueObject<IComScanRequest, IHeldScanRequest>;

// Resolutions a request may ask for; the device then uses its nearest one.
constexpr std::int32_t kLowestResolution = 1;
constexpr std::int32_t kHighestResolution = 19200;

class ScanModes final : public ServiceObject<IComScanModes> {
public:
    HRESULT get_First(IComScanMode** mode) override {
        return Guarded(IidOf<IComScanModes>(), [&] {
            ClearSlot(mode);
            Hand(MakeComObject<ScanMode>(scan::ScanMode::Color), mode);
        });
    }

private:
    ~ScanModes() override = default;
};

class ImageKinds final : public ServiceObject<IComImageKinds> {
public:
    HRESULT get_First(IComImageKind** kind) override {
        return Guarded(IidOf<IComImageKinds>(), [&] {
            ClearSlot(kind);
            Hand(MakeComObject<ImageKindValue>(ImageKind::VisiblePage), kind);
        });
    }

private:
    ~ImageKinds() override = default;
};

class ScanStatusCodes final : public ServiceObject<IComScanStatusCodes> {
public:
    HRESULT get_Success(IComScanStatusCode** code) override {
        return Guarded(IidOf<IComScanStatusCodes>(), [&] {
            ClearSlot(code);
            Hand(MakeScanStatusCode(scan::ScanStatusCode::Success), code);
        });
    }

private:
    ~ScanStatusCodes() override = default;
};

// Settings being filled in; Request takes a snapshot of them.
class ScanSettings final : public ServiceObject<IComScanSettings> {
public:
    HRESULT get_Request(IComScanRequest** request) override {
        return Guarded(IidOf<IComScanSettings>(), [&] {
            ClearSlot(request);
            std::lock_guard lock(mutex_);
            Hand(MakeComObject<ScanRequest>(value_), request);
        });
    }
    HRESULT put_Resolution(std::int32_t dotsPerInch) override {
        return Guarded(IidOf<IComScanSettings>(), [&] {
            if (dotsPerInch < kLowestResolution || dotsPerInch > kHighestResolution)
                throw ServiceError(E_INVALIDARG, "Недопустимое разрешение " + std::to_string(dotsPerInch) +
                                                     " точек на дюйм: допустимо от " +
                                                     std::to_string(kLowestResolution) + " до " +
                                                     std::to_string(kHighestResolution));
            std::lock_guard lock(mutex_);
            value_.resolutionDpi = dotsPerInch;
        });
    }
    HRESULT put_ScanMode(IComScanMode* mode) override {
        return Guarded(IidOf<IComScanSettings>(), [&] {
            const auto held = HeldOf<IHeldScanMode>(mode, "режим сканирования");
            std::lock_guard lock(mutex_);
            value_.mode = held->Held();
        });
    }
    HRESULT AddImageKind(IComImageKind* kind, std::int32_t* index) override {
        return Guarded(IidOf<IComScanSettings>(), [&] {
            ClearSlot(index);
            const ImageKind added = HeldOf<IHeldImageKind>(kind, "вид изображения")->Held();
            std::lock_guard lock(mutex_);
            // A kind is either asked for or not: adding it again gives its index.
            auto& kinds = value_.kinds;
            auto found = std::find(kinds.begin(), kinds.end(), added);
            if (found == kinds.end()) found = kinds.insert(kinds.end(), added);
            *index = static_cast<std::int32_t>(found - kinds.begin());
        });
    }

private:
    ~ScanSettings() override = default;
    std::mutex mutex_;
    ScanRequestValue value_;  // guarded by mutex_
};

class Scanner final : public ServiceObject<IComScanner> {
public:
    Scanner(std::shared_ptr<engine::Engine> engine, scan::DeviceInfo device)
        : engine_(std::move(engine)), device_(std::move(device)) {}

    HRESULT Scan(IComScanRequest* request, IComScanResult** result) override {
        return Guarded(IidOf<IComScanner>(), [&] {
            ClearSlot(result);
            engine_->RequireLoaded();
            const auto held = HeldOf<IHeldScanRequest>(request, "запрос сканирования");
            scan::ScanRequest scanRequest;
            scanRequest.deviceName = device_.name;
            scanRequest.resolutionDpi = held->Held().resolutionDpi;
            scanRequest.mode = held->Held().mode;
            // A device's failure is an outcome with its code and message, not a throw.
            auto outcome = std::make_shared<scan::ScanOutcome>(scan::ScannerSession::Instance().Scan(scanRequest));
            Hand(MakeScanResult(std::move(outcome)), result);
        });
    }

private:
    ~Scanner() override = default;
    const std::shared_ptr<engine::Engine> engine_;  // read-only after construction
    const scan::DeviceInfo device_;
};

class ScannerCollection final : public ServiceObject<IComScannerCollection> {
public:
    ScannerCollection(std::shared_ptr<engine::Engine> engine, std::vector<scan::DeviceInfo> devices)
        : engine_(std::move(engine)), devices_(std::move(devices)) {}

    HRESULT get_Count(std::int32_t* count) override {
        return Guarded(IidOf<IComScannerCollection>(), [&] {
            ClearSlot(count);
            *count = CountOf(devices_);
        });
    }
    HRESULT get_Item(std::int32_t index, IComScanner** scanner) override {
        return Guarded(IidOf<IComScannerCollection>(), [&] {
            ClearSlot(scanner);
            const std::size_t at = CheckedIndex(index, devices_.size(), "сканера");
            Hand(MakeComObject<Scanner>(engine_, devices_[at]), scanner);
        });
    }

private:
    ~ScannerCollection() override = default;
    const std::shared_ptr<engine::Engine> engine_;
    const std::vector<scan::DeviceInfo> devices_;
};

class ScannerTool final : public ServiceObject<IComScannerTool> {
public:
    explicit ScannerTool(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    HRESULT Run(IComToolSettings* settings) override {
        return Guarded(IidOf<IComScannerTool>(), [&] {
            engine_->RequireLoaded();
            const auto held = HeldOf<IHeldToolSettings>(settings, "настройки утилиты сканирования");
            scan::RunScannerTool(held->Held());
        });
    }

private:
    ~ScannerTool() override = default;
    const std::shared_ptr<engine::Engine> engine_;
};

class ScannerService final : public ServiceObject<IComScannerService> {
public:
    explicit ScannerService(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    HRESULT CreateScanSettings(IComRecognitionSettings* settings, IComScanSettings** scanSettings) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(scanSettings);
            HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            Hand(MakeComObject<ScanSettings>(), scanSettings);
        });
    }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComScannerService>()); }
    HRESULT Reserved9() override { return NotImplemented(IidOf<IComScannerService>()); }
    HRESULT get_ScannerTool(IComScannerTool** tool) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(tool);
            Hand(MakeComObject<ScannerTool>(engine_), tool);
        });
    }
    HRESULT Reserved11() override { return NotImplemented(IidOf<IComScannerService>()); }
    HRESULT get_ScanModes(IComScanModes** modes) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(modes);
            Hand(MakeComObject<ScanModes>(), modes);
        });
    }
    HRESULT Reserved13() override { return NotImplemented(IidOf<IComScannerService>()); }
    HRESULT get_ImageKinds(IComImageKinds** kinds) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(kinds);
            Hand(MakeComObject<ImageKinds>(), kinds);
        });
    }
    HRESULT get_ScanStatusCodes(IComScanStatusCodes** codes) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(codes);
            Hand(MakeComObject<ScanStatusCodes>(), codes);
        });
    }
    HRESULT FindScanners(IComRecognitionSettings* settings, std::int32_t scannerKinds,
                         IComScannerCollection** scanners) override {
        return Guarded(IidOf<IComScannerService>(), [&] {
            ClearSlot(scanners);
            engine_->RequireLoaded();
            HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            // The mask's bits as they stand: -1 (all bits) asks for every kind.
            const auto mask = static_cast<unsigned>(scannerKinds);
            auto devices = scan::ScannerSession::Instance().FindDevices(mask);
            Hand(MakeComObject<ScannerCollection>(engine_, std::move(devices)), scanners);
        });
    }

private:
    ~ScannerService() override = default;
    const std::shared_ptr<engine::Engine> engine_;  // read-only after construction
};

}  // namespace

ComPtr<IComScannerService> MakeScannerService(std::shared_ptr<engine::Engine> engine) {
    return MakeComObject<ScannerService>(std::move(engine));
}

}  // namespace tescaro::server
