#include "sdk/server/Recognizer.h"

#include "sdk/engine/Engine.h"
#include "sdk/engine/Pages.h"
#include "sdk/engine/ZoneTextReport.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/ResultObjects.h"
#include "contract/ServiceExtensions.h"
#include "platform/com/Utf.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::server {

namespace {

class Recognizer final : public ServiceObject<IComRecognizer, IComZoneTextRecognizer> {
public:
    explicit Recognizer(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    HRESULT Recognize(IComImage* image, IComRecognitionSettings* settings, IComRecognitionResult** result) override {
        return Guarded(IidOf<IComRecognizer>(), [&] {
            ClearSlot(result);
            engine_->RequireLoaded();
            const auto heldImage = HeldOf<IHeldImage>(image, "изображение");
            const auto heldSettings = HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            PIX* page = nullptr;
            auto report = std::make_shared<const mrz::Report>(
                RecognizeImage(*engine_, heldImage->Held(), heldSettings->Held().options, &page));
            // The result keeps its own reference on the page for SaveZoneImage.
            SharedPix zonePage;
            if (report->zone && page != nullptr) zonePage = PageHolding(heldImage->Held(), page);
            Hand(MakeRecognitionResult(std::move(report), std::move(zonePage)), result);
        });
    }

    HRESULT RecognizeZoneText(BSTR lines, IComRecognitionSettings* settings, IComRecognitionResult** result) override {
        return Guarded(IidOf<IComZoneTextRecognizer>(), [&] {
            ClearSlot(result);
            const auto heldSettings = HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            auto report = std::make_shared<const mrz::Report>(
                engine::RecognizeZoneText(Utf16ToUtf8(BstrView(lines)), heldSettings->Held().options));
            Hand(MakeRecognitionResult(std::move(report)), result);
        });
    }

private:
    ~Recognizer() override = default;
    const std::shared_ptr<engine::Engine> engine_;  // read-only after construction
};

}  // namespace

ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<engine::Engine> engine) {
    return MakeComObject<Recognizer>(std::move(engine));
}

SharedPix PageHolding(const ImageData& image, const PIX* page) {
    if (image.pix.get() == page) return image.pix;
    for (const auto& later : image.laterPages)
        if (later.get() == page) return later;
    return {};
}

mrz::Report RecognizeImage(const engine::Engine& engine, const ImageData& image, const mrz::DecodeOptions& options,
                           PIX** page) {
    std::vector<PIX*> pages{image.pix.get()};
    for (const auto& later : image.laterPages) pages.push_back(later.get());
    std::size_t read = 0;
    mrz::Report report = engine::RecognizePages(engine, pages, image.pagesInFile, options, &read);
    if (page != nullptr) *page = pages[read];
    return report;
}

}  // namespace tescaro::server
