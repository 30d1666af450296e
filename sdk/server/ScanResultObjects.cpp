#include "sdk/server/ScanResultObjects.h"

#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/ImageObjects.h"

#include <utility>

namespace tescaro::server {

namespace {

using OutcomePtr = std::shared_ptr<const scan::ScanOutcome>;

class ScanStatusCode final : public ServiceObject<IComScanStatusCode> {
public:
    explicit ScanStatusCode(scan::ScanStatusCode code) : code_(code) {}

    HRESULT Reserved7() override { return NotImplemented(IidOf<IComScanStatusCode>()); }
    HRESULT get_Name(BSTR* name) override {
        return Guarded(IidOf<IComScanStatusCode>(), [&] {
            ClearSlot(name);
            HandString(scan::StatusCodeName(code_), name);
        });
    }

private:
    ~ScanStatusCode() override = default;
    const scan::ScanStatusCode code_;
};

class ScanStatus final : public ServiceObject<IComScanStatus> {
public:
    explicit ScanStatus(OutcomePtr outcome) : outcome_(std::move(outcome)) {}

    HRESULT get_Code(IComScanStatusCode** code) override {
        return Guarded(IidOf<IComScanStatus>(), [&] {
            ClearSlot(code);
            Hand(MakeScanStatusCode(outcome_->code), code);
        });
    }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComScanStatus>()); }
    HRESULT get_Message(BSTR* message) override {
        return Guarded(IidOf<IComScanStatus>(), [&] {
            ClearSlot(message);
            HandString(outcome_->message, message);
        });
    }

private:
    ~ScanStatus() override = default;
    const OutcomePtr outcome_;
};

// Every scan gives the visible-light page, the only kind of image there is, so
// any kind object of this service names it; a foreign one is refused.
class ScanResult final : public ServiceObject<IComScanResult> {
public:
    explicit ScanResult(OutcomePtr outcome) : outcome_(std::move(outcome)) {}

    HRESULT get_Image(IComImageKind* kind, IComImage** image) override {
        return Guarded(IidOf<IComScanResult>(), [&] {
            ClearSlot(image);
            HeldOf<IHeldImageKind>(kind, "вид изображения");
            if (outcome_->code != scan::ScanStatusCode::Success || !outcome_->image)
                throw ServiceError(E_FAIL, "Изображения нет: сканирование не удалось (" + outcome_->message + ")");
            // Each image owns its own pixels, so images given out never share state.
            PixPtr copy(pixCopy(nullptr, outcome_->image.get()));
            if (!copy) throw std::bad_alloc();
            Hand(MakeImage(std::move(copy)), image);
        });
    }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComScanResult>()); }
    HRESULT get_Status(IComImageKind* kind, IComScanStatus** status) override {
        return Guarded(IidOf<IComScanResult>(), [&] {
            ClearSlot(status);
            HeldOf<IHeldImageKind>(kind, "вид изображения");
            Hand(MakeComObject<ScanStatus>(outcome_), status);
        });
    }

private:
    ~ScanResult() override = default;
    const OutcomePtr outcome_;
};

}  // namespace

ComPtr<IComScanStatusCode> MakeScanStatusCode(scan::ScanStatusCode code) { return MakeComObject<ScanStatusCode>(code); }

ComPtr<IComScanResult> MakeScanResult(std::shared_ptr<const scan::ScanOutcome> outcome) {
    return MakeComObject<ScanResult>(std::move(outcome));
}

}  // namespace tescaro::server
